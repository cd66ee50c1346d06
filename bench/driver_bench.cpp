// What a host pays per call, and what hostile settings texts cost
// zevdll_init. Goals: zevdll_movePtz within 5 ns; every 1 MiB adversarial
// settings text within 5 ms.
#include "settings_reference.h"

#include "pelco_spectra_p.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

std::int32_t ZEVDLL_CALL discard(void * /*context*/, const std::uint8_t *bytes,
                                 std::int32_t /*count*/) {
  benchmark::DoNotOptimize(bytes[7]);
  return 0;
}

// An instance with a trivial callback, released at the end of the run.
class Camera {
public:
  Camera()
      : instance_(zevdll_init(nullptr, nullptr,
                              "<parameter name='address'>5</parameter>",
                              &discard, nullptr)) {}
  ~Camera() { zevdll_release(instance_); }
  Camera(const Camera &) = delete;
  Camera &operator=(const Camera &) = delete;
  DriverInstance *get() const { return instance_; }

private:
  DriverInstance *instance_;
};

void movePtz(benchmark::State &state) {
  // A spread of requests: zero, between entries, ties, beyond the tables.
  static constexpr std::int32_t kRequests[16][2] = {
      {1200, -40}, {0, 0},       {3, 97},       {-9000, 9000},
      {95, -125},  {2600, 4000}, {-149, 150},   {INT32_MAX, INT32_MIN},
      {8000, 1},   {-1, -1},     {21474837, 5}, {700, -750},
      {55, 3999},  {-2599, 0},   {100, 100},    {-4444, 2222}};
  const Camera camera;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto &r = kRequests[i++ % 16];
    benchmark::DoNotOptimize(zevdll_movePtz(camera.get(), r[0], r[1], 1));
  }
}
BENCHMARK(movePtz);

void execute(benchmark::State &state) {
  static constexpr std::int32_t kCommands[8][2] = {{ZEVDLL_CMD_FOCUS, -7},
                                                   {ZEVDLL_CMD_IRIS, 1},
                                                   {ZEVDLL_CMD_GOTO_PRESET, 95},
                                                   {ZEVDLL_CMD_SET_PRESET, 256},
                                                   {ZEVDLL_CMD_GOTO_PRESET, 0},
                                                   {32, 0},
                                                   {7, 7},
                                                   {ZEVDLL_CMD_FOCUS, 0}};
  const Camera camera;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto &c = kCommands[i++ % 8];
    benchmark::DoNotOptimize(zevdll_execute(camera.get(), c[0], c[1]));
  }
}
BENCHMARK(execute);

void handleEvent(benchmark::State &state, const char *id, const char *action) {
  const Camera camera;
  for (auto _ : state) {
    benchmark::DoNotOptimize(id);
    zevdll_handleEvent(camera.get(), id, action);
  }
}
BENCHMARK_CAPTURE(handleEvent, aux1_press, "AUX1", "press");
// The last id compared, and two frames.
BENCHMARK_CAPTURE(handleEvent, east_press, "EAST", "press");
BENCHMARK_CAPTURE(handleEvent, unknown_id, "ZOOM", "press");

void initAndRelease(const char *settings) {
  DriverInstance *instance =
      zevdll_init(nullptr, nullptr, settings, &discard, nullptr);
  benchmark::DoNotOptimize(instance);
  zevdll_release(instance);
}

void initWith(benchmark::State &state, const std::string &text) {
  for (auto _ : state)
    initAndRelease(text.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void init(benchmark::State &state, const char *settings) {
  initWith(state, settings);
}
BENCHMARK_CAPTURE(init, address, "<parameter name='address'>5</parameter>");
BENCHMARK_CAPTURE(init, capabilities_document, zevdll_getCapabilities(nullptr));

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The piece repeated to 1 MiB (the last copy cut short).
std::string repeated(const std::string &piece, std::size_t size = kMiB) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size)
    text += piece;
  text.resize(size);
  return text;
}

// 1 MiB texts built to make a scanner work hard.
void initAdversarial(benchmark::State &state, const std::string &piece) {
  initWith(state, repeated(piece));
}

std::string blanks(std::size_t n) {
  std::string text(n, ' ');
  return text;
}

BENCHMARK_CAPTURE(initAdversarial, only_lt, "<")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(initAdversarial, complete_elements,
                  "<parameter name='address'>5</parameter>")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(initAdversarial, unfinished_elements,
                  "<parameter name='address'>5</paramete")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(initAdversarial, parameter_prefixes, "<parameter")
    ->Unit(benchmark::kMillisecond);
// Every '<' passes the first check and fails the second character after.
BENCHMARK_CAPTURE(initAdversarial, lt_p, "<p")->Unit(benchmark::kMillisecond);
// Longest fields: a 64-character name whose 65th character closes it, and
// a value one character too long.
BENCHMARK_CAPTURE(initAdversarial, longest_fields,
                  "<parameter name='" + std::string(64, 'n') + "x>" +
                      std::string(64, '7') + "7</parameter>")
    ->Unit(benchmark::kMillisecond);
// '<' inside names: every element hides others that are tried again.
BENCHMARK_CAPTURE(initAdversarial, lt_in_names,
                  "<parameter name='<parameter name='<parameter name='<a'>1<")
    ->Unit(benchmark::kMillisecond);
// Whitespace runs where the format allows them, each 4 KiB.
BENCHMARK_CAPTURE(initAdversarial, blanks_after_parameter,
                  "<parameter" + blanks(4096))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(initAdversarial, blanks_around_equals,
                  "<parameter name" + blanks(4096) + "=" + blanks(4096))
    ->Unit(benchmark::kMillisecond);
// The most '<' that can share one whitespace run: five shortest prefixes
// whose names (64 characters, prefixes and blanks) end where the run
// begins, so that each '<' skips the rest of the run before ">" again.
BENCHMARK_CAPTURE(initAdversarial, blanks_before_gt_after_prefixes,
                  "<parametername=x<parametername=x<parametername=x"
                  "<parametername=x<parametername=x" +
                      blanks(4096))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(initAdversarial, one_blank_run,
                  "<parameter name='a'" + blanks(kMiB))
    ->Unit(benchmark::kMillisecond);

// Linear against quadratic: the driver and the sscanf reference over texts
// of '<' of growing size (the reference only up to 256 KiB: at 1 MiB it
// takes seconds).
template <std::int64_t Largest>
void growingTexts(benchmark::internal::Benchmark *b) {
  b->RangeMultiplier(4)
      ->Range(16 << 10, Largest)
      ->Unit(benchmark::kMillisecond)
      ->Complexity();
}

void scanLt(benchmark::State &state, bool withFormat) {
  const std::string text(static_cast<std::size_t>(state.range(0)), '<');
  for (auto _ : state) {
    if (withFormat)
      benchmark::DoNotOptimize(reference::scanWithFormat(text.c_str()).address);
    else
      initAndRelease(text.c_str());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(scanLt, driver, false)->Apply(growingTexts<1 << 20>);
BENCHMARK_CAPTURE(scanLt, sscanf_reference, true)
    ->Apply(growingTexts<256 << 10>);

} // namespace
