// Arbitrary bytes become a sequence of calls of all eight functions, on up
// to 16 live instances, with null instances, ids and actions, arbitrary
// opaque values and extreme integers. After every call the frames sent and
// the result must be what a host may rely on; any breach aborts.
//
// Input, one call after another until the bytes run out (missing bytes read
// as 0):
//   op % 8 = 0 init        slot, flags (1: callback, 2: null settings,
//                          4: opaque context), settings (length, bytes)
//            1 release     slot
//            2 getModelList, 3 getCapabilities (text or null),
//            4 getIcon (int)
//            5 movePtz     slot, pan, tilt, zoom
//            6 execute     slot, command, value
//            7 handleEvent slot, id, action (each a known word, text or null)
// A slot byte picks one of 16 instances; 16 and empty slots give null.
// An int is one of the interesting values or 4 raw bytes in memory order.
#include "settings_reference.h"

#include "pelco_spectra_p.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the driver through its public calls and aborts on the first result or frame that differs
// from a small model kept here. For release, movePtz, execute and handleEvent, a step decodes
// arguments from Input, picks a Camera from Session, brackets the call with beginCall and endCall,
// and compares the outcome with an expectation computed from the same arguments. The global active
// joins the two sides: beginCall sets it, receive checks each frame against it and stores the
// frame in that camera, and endCall clears it.
[[noreturn]] void fail(const char *what, long long detail = 0) {
  std::fprintf(stderr, "invariant broken: %s (%lld)\n", what, detail);
  std::abort();
}

void require(bool holds, const char *what, long long detail = 0) {
  if (!holds)
    fail(what, detail);
}

// Reads values off the front of the fuzzer's buffer without copying it, so the buffer must outlive
// this object. Once the bytes run out, byte() gives 0 and leaves the pointer alone, so a truncated
// call still decodes to defined arguments.
class Input {
public:
  Input(const std::uint8_t *data, std::size_t size)
      : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0)
      return 0;
    --size_;
    return *data_++;
  }
  std::int32_t int32() {
    // Several entries sit on the edges of the checks below: 256 and 257 around the highest preset,
    // 4000 and 8000 where the tilt and pan speed codes must be full.
    static constexpr std::int32_t kInteresting[] = {0,
                                                    1,
                                                    -1,
                                                    2,
                                                    5,
                                                    95,
                                                    100,
                                                    256,
                                                    257,
                                                    4000,
                                                    8000,
                                                    9000,
                                                    21474836,
                                                    21474837,
                                                    -21474836,
                                                    -21474837,
                                                    INT32_MAX,
                                                    INT32_MIN,
                                                    INT32_MAX - 1,
                                                    INT32_MIN + 1,
                                                    ZEVDLL_CMD_FOCUS,
                                                    ZEVDLL_CMD_IRIS,
                                                    32,
                                                    33,
                                                    ZEVDLL_CMD_GOTO_PRESET,
                                                    ZEVDLL_CMD_SET_PRESET,
                                                    104};
    const std::uint8_t how = byte();
    // Half of the byte range picks from the 27 entries by remainder, so 32 gives entry 5, which is
    // 95. From 128 up, four more bytes are read as a raw value.
    if (how < 128)
      return kInteresting[how % (sizeof kInteresting / sizeof kInteresting[0])];
    // In memory order, as libFuzzer inserts the operands of comparisons.
    std::uint8_t bytes[4];
    for (std::uint8_t &b : bytes)
      b = byte();
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  std::string text() {
    std::string out;
    // The first byte is a length of up to 255, but the text ends early with the input instead of
    // being padded with zeros. A NUL inside it is kept, so a callee that reads a C string may see
    // less than the whole.
    for (std::uint8_t n = byte(); n > 0 && !empty(); --n)
      out += static_cast<char>(byte());
    return out;
  }
  // Either a word the driver knows, free text, or null (flag false).
  std::string word(bool &present) {
    // Entries such as aux1, AUX5 and PRESS are near misses: eventFrames expects no frame for them,
    // which tests that matching is exact.
    static const char *const kWords[] = {
        "AUX1",  "AUX2",  "AUX3",  "AUX4", "OPEN_MENU", "CLOSE_MENU",
        "NORTH", "SOUTH", "WEST",  "EAST", "press",     "release",
        "",      "aux1",  "Press", "AUX5", "PRESS"};
    // Below 200 a table word is picked, so 27 gives entry 10, "press". From 200 to 254 free text
    // follows; 255 means null, yet a text is still read and its bytes consumed.
    const std::uint8_t how = byte();
    present = how != 255;
    if (how < 200)
      return kWords[how % (sizeof kWords / sizeof kWords[0])];
    return text();
  }
  void *opaque() {
    std::uintptr_t bits = 0;
    for (std::size_t i = 0; i < sizeof bits; ++i)
      bits = bits << 8 | byte();
    // Opaque to the driver: never dereferenced, only stored or passed back.
    return reinterpret_cast<void *>(bits); // NOLINT(performance-no-int-to-ptr)
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
};

// As the checks read it: start byte, address, two command bytes, pan speed code, tilt speed code
// or preset number, end byte, checksum.
struct Frame {
  std::uint8_t bytes[8];
};

// One host-side camera: what its callback must see and what it saw.
struct Camera {
  DriverInstance *instance = nullptr;
  // May be an arbitrary bit pattern, so receive just compares it and finds the camera through
  // active.
  void *context = nullptr;
  bool sends = false;
  // Predicted by the reference scan of the settings, not taken from the driver.
  std::uint8_t wireAddress = 0;
  std::vector<Frame> sent; // during the current call
};

// Null outside a bracketed call, so a frame sent at any other time, during zevdll_init for
// instance, fails in receive.
Camera *active = nullptr; // the camera whose instance is being called

std::int32_t ZEVDLL_CALL receive(void *context, const std::uint8_t *bytes,
                                 std::int32_t count) {
  require(active != nullptr && active->sends, "callback outside a call");
  require(context == active->context, "callback got another context");
  require(count == 8, "frame length", count);
  require(bytes != nullptr, "null frame");
  // The checksum is the exclusive or of the first seven bytes. A stop frame for address 1 is A0 01
  // 00 00 00 00 AF, which gives 0E.
  std::uint8_t sum = 0;
  for (int i = 0; i < 7; ++i)
    sum = static_cast<std::uint8_t>(sum ^ bytes[i]);
  require(bytes[0] == 0xA0, "start byte", bytes[0]);
  require(bytes[1] == active->wireAddress, "address byte", bytes[1]);
  require(bytes[6] == 0xAF, "end byte", bytes[6]);
  require(bytes[7] == sum, "checksum", bytes[7]);
  Frame frame;
  std::memcpy(frame.bytes, bytes, sizeof frame.bytes);
  active->sent.push_back(frame);
  return -1; // the driver must not care
}

constexpr std::size_t kSlots = 16;

// A camera's own address may serve as its driver context, so the cameras must stay in place while
// their instances live; the fixed array sees to that.
struct Session {
  Camera cameras[kSlots];
  Camera nobody; // stands for a null instance: must see nothing

  Camera &pick(std::uint8_t slot) {
    // The remainder is taken by 17, one more than the slots, to leave a value for the null
    // instance: 16 and 33 give nobody, 17 gives slot 0.
    const std::size_t at = slot % (kSlots + 1);
    return at == kSlots || cameras[at].instance == nullptr ? nobody
                                                           : cameras[at];
  }
};

// Brackets one call on the camera; endCall gives the frames it sent.
void beginCall(Camera &camera) {
  camera.sent.clear();
  active = &camera;
}
// The frames stay in camera.sent after this returns, so a caller can examine them until the next
// beginCall on the same camera clears them.
std::size_t endCall(Camera &camera) {
  active = nullptr;
  if (!camera.sends || camera.instance == nullptr)
    require(camera.sent.empty(), "frames without a callback");
  return camera.sent.size();
}

// A camera without a callback must return the same results as one with it, but no frames are
// counted for it.
std::size_t expectedFrames(const Camera &camera, std::size_t frames) {
  return camera.instance != nullptr && camera.sends ? frames : 0;
}

// Each axis has a pair of direction bits, set by the sign of its value, and zero sets neither. Pan
// 1200 with tilt -40 must give 02 and 10, so a motion byte of 12 in hexadecimal.
void checkMotion(const Frame &f, std::int32_t pan, std::int32_t tilt,
                 std::int32_t zoom) {
  const std::uint8_t motion = f.bytes[3];
  require(f.bytes[2] == 0, "lens bits in a motion frame");
  require((motion & 0x06) == (pan < 0 ? 0x04 : (pan > 0 ? 0x02 : 0)),
          "pan bits", pan);
  require((motion & 0x18) == (tilt < 0 ? 0x10 : (tilt > 0 ? 0x08 : 0)),
          "tilt bits", tilt);
  require((motion & 0x60) == (zoom < 0 ? 0x40 : (zoom > 0 ? 0x20 : 0)),
          "zoom bits", zoom);
  require((motion & 0x81) == 0, "stray motion bits", motion);
  // Widened before negating, because the magnitude of INT32_MIN, 2147483648, does not fit in 32
  // bits.
  const long long panMagnitude = pan < 0 ? -static_cast<long long>(pan) : pan;
  const long long tiltMagnitude =
      tilt < 0 ? -static_cast<long long>(tilt) : tilt;
  require(f.bytes[4] <= 63 && f.bytes[5] <= 63, "speed code above 63");
  require(pan != 0 || f.bytes[4] == 0, "pan code without pan");
  require(tilt != 0 || f.bytes[5] == 0, "tilt code without tilt");
  // Full speed is required from 8000 for pan and from 4000 for tilt. Below that, a nonzero value
  // may have any code up to 63, as the exact scale is not checked.
  require(panMagnitude < 8000 || f.bytes[4] == 63, "fast pan below code 63",
          pan);
  require(tiltMagnitude < 4000 || f.bytes[5] == 63, "fast tilt below code 63",
          tilt);
}

// The expected result follows a fixed precedence: a null instance gives out of range even for an
// unknown command, and a preset number outside 1 to 256 is refused before anything is sent.
void checkExecute(const Camera &camera, std::int32_t command,
                  std::int32_t value, std::int32_t result, std::size_t frames,
                  const Frame *frame) {
  const bool lens = command == ZEVDLL_CMD_FOCUS || command == ZEVDLL_CMD_IRIS;
  const bool preset =
      command == ZEVDLL_CMD_GOTO_PRESET || command == ZEVDLL_CMD_SET_PRESET;
  // Accepted with ZEVDLL_OK, but must send nothing.
  const bool inert = command == 32 || command == 33 || command == 104;
  std::int32_t expected = ZEVDLL_OK;
  if (camera.instance == nullptr || (preset && (value < 1 || value > 256)))
    expected = ZEVDLL_OUT_OF_RANGE;
  else if (!lens && !preset && !inert)
    expected = ZEVDLL_UNRECOGNISED;
  require(result == expected, "execute result", result);
  // Lens commands send one frame whatever the value, zero included, since zero is what stops the
  // lens.
  const bool sends = expected == ZEVDLL_OK && (lens || preset);
  require(frames == expectedFrames(camera, sends ? 1 : 0), "execute frames",
          static_cast<long long>(frames));
  // The frame is null unless exactly one was sent. The preset number travels as its low byte, so
  // 95 is sent as 5F and 256 as 00.
  if (frame != nullptr && preset)
    require(frame->bytes[5] == (static_cast<std::uint32_t>(value) & 0xFFu) &&
                frame->bytes[2] == 0 && frame->bytes[4] == 0,
            "preset frame", value);
}

std::size_t eventFrames(bool idPresent, const std::string &idBytes,
                        bool actionPresent, const std::string &actionBytes) {
  if (!idPresent || !actionPresent)
    return 0;
  // The driver reads each as a C string: up to its first NUL.
  const std::string id = idBytes.substr(0, idBytes.find('\0'));
  // Without a NUL, find gives npos and substr keeps the whole string.
  const std::string action = actionBytes.substr(0, actionBytes.find('\0'));
  const bool aux = id == "AUX1" || id == "AUX2" || id == "AUX3" || id == "AUX4";
  if (aux)
    return action == "press" || action == "release" ? 1 : 0;
  const bool keypad = id == "OPEN_MENU" || id == "CLOSE_MENU" ||
                      id == "NORTH" || id == "SOUTH" || id == "WEST" ||
                      id == "EAST";
  // Keypad ids send a pair of frames on press and nothing on release, unlike the AUX ids, which
  // send one frame for either action.
  return keypad && action == "press" ? 2 : 0;
}

void initCamera(Session &session, Input &in) {
  // Indexes the array directly, because pick would give nobody for a slot that is still empty.
  Camera &camera = session.cameras[in.byte() % kSlots];
  zevdll_release(camera.instance); // the slot's previous instance, if any
  const std::uint8_t flags = in.byte();
  const std::string settings = in.text();
  const char *text = (flags & 2) != 0 ? nullptr : settings.c_str();
  // The reset drops the old instance pointer, so it must come after the release above and before
  // the new expectations are filled in.
  camera = Camera{};
  camera.sends = (flags & 1) != 0;
  camera.context = (flags & 4) != 0 ? in.opaque() : &camera;
  // Null settings are scanned as an empty text. Frames carry just the low byte of the address, so
  // 300 would be expected as 44.
  camera.wireAddress = static_cast<std::uint8_t>(
      static_cast<std::uint32_t>(
          reference::scanWithFormat(text != nullptr ? text : "").address) &
      0xFFu);
  // Read into locals because C++ leaves the order of evaluating arguments open; read inside the
  // call, the same input could decode differently under another compiler.
  void *const hostValueA = in.opaque();
  void *const hostValueB = in.opaque();
  camera.instance = zevdll_init(camera.context, hostValueA, text,
                                camera.sends ? &receive : nullptr, hostValueB);
  // Creation must succeed for any settings text, malformed or null.
  require(camera.instance != nullptr, "zevdll_init returned null");
}

void step(Session &session, Input &in) {
  switch (in.byte() % 8) {
  case 0:
    initCamera(session, in);
    break;
  case 1: {
    Camera &camera = session.pick(in.byte());
    beginCall(camera);
    zevdll_release(camera.instance);
    require(endCall(camera) == 0, "release sent a frame");
    // Marks the slot empty, so that later picks give nobody and the final cleanup does not release
    // the instance twice.
    camera.instance = nullptr;
    break;
  }
  case 2: {
    const char *const *models = zevdll_getModelList(in.opaque());
    require(models != nullptr && models[0] != nullptr &&
                std::strcmp(models[0], "Pelco Spectra P-Protocol") == 0 &&
                models[1] == nullptr,
            "model list");
    break;
  }
  case 3: {
    const std::string model = in.text();
    const char *caps =
        zevdll_getCapabilities((in.byte() & 1) != 0 ? nullptr : model.c_str());
    // The same pointer must come back whatever the model text, and the length is pinned too: a
    // change to the document's length needs a new number here.
    require(caps != nullptr && caps == zevdll_getCapabilities(nullptr) &&
                std::strlen(caps) == 1009,
            "capabilities document");
    break;
  }
  case 4: {
    void *const first = in.opaque();
    const std::int32_t icon = in.int32();
    void *const second = in.opaque();
    require(zevdll_getIcon(first, icon, second) == nullptr, "icon");
    break;
  }
  case 5: {
    Camera &camera = session.pick(in.byte());
    const std::int32_t pan = in.int32();
    const std::int32_t tilt = in.int32();
    const std::int32_t zoom = in.int32();
    beginCall(camera);
    const std::int32_t result =
        zevdll_movePtz(camera.instance, pan, tilt, zoom);
    const std::size_t frames = endCall(camera);
    require(result ==
                (camera.instance != nullptr ? ZEVDLL_OK : ZEVDLL_OUT_OF_RANGE),
            "movePtz result", result);
    require(frames == expectedFrames(camera, 1), "movePtz frames",
            static_cast<long long>(frames));
    // Without a callback or an instance there is no frame to look at, and sent[0] would be out of
    // bounds.
    if (frames == 1)
      checkMotion(camera.sent[0], pan, tilt, zoom);
    break;
  }
  case 6: {
    Camera &camera = session.pick(in.byte());
    const std::int32_t command = in.int32();
    const std::int32_t value = in.int32();
    beginCall(camera);
    const std::int32_t result = zevdll_execute(camera.instance, command, value);
    const std::size_t frames = endCall(camera);
    checkExecute(camera, command, value, result, frames,
                 frames == 1 ? camera.sent.data() : nullptr);
    break;
  }
  // Reached by remainder 7 alone, as the other seven have their own cases.
  default: {
    Camera &camera = session.pick(in.byte());
    bool idPresent = false;
    bool actionPresent = false;
    const std::string id = in.word(idPresent);
    const std::string action = in.word(actionPresent);
    beginCall(camera);
    zevdll_handleEvent(camera.instance, idPresent ? id.c_str() : nullptr,
                       actionPresent ? action.c_str() : nullptr);
    const std::size_t frames = endCall(camera);
    require(frames ==
                expectedFrames(
                    camera, eventFrames(idPresent, id, actionPresent, action)),
            "handleEvent frames", static_cast<long long>(frames));
    break;
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  Input in(data, size);
  Session session;
  // Ends for any input, since each step consumes at least its operation byte.
  while (!in.empty())
    step(session, in);
  // Releases what is still live while the session, which the instances' contexts may point into,
  // still exists. Empty slots pass null.
  for (Camera &camera : session.cameras)
    zevdll_release(camera.instance);
  return 0;
}
