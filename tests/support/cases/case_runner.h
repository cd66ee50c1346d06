// Runs the shared known-answer cases against a set of driver entry points,
// however the host obtained them, and describes every failing row.
#ifndef PELCO_TESTS_CASE_RUNNER_H
#define PELCO_TESTS_CASE_RUNNER_H

#include "driver_api.h"
#include "driver_cases.h"
#include "pelco_spectra_p.h"
#include "recorder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cases {

using hostapi::DriverApi;

// The functions as linked into this program.
inline DriverApi linkedApi() {
  return {&zevdll_init,         &zevdll_release,
          &zevdll_getModelList, &zevdll_getCapabilities,
          &zevdll_getIcon,      &zevdll_movePtz,
          &zevdll_execute,      &zevdll_handleEvent};
}

// resolveByName is the one list of the exported names; the tests check it
// against the module-definition file.
using hostapi::resolveByName;

inline std::string describe(const DriverCase &c) {
  std::string text = c.name;
  char args[96];
  switch (c.entry) {
  case EntryPoint::Move:
    std::snprintf(args, sizeof args, " [movePtz(%ld, %ld, %ld)]", long(c.a),
                  long(c.b), long(c.c));
    break;
  case EntryPoint::Execute:
    std::snprintf(args, sizeof args, " [execute(%ld, %ld)]", long(c.a),
                  long(c.b));
    break;
  case EntryPoint::Event:
    std::snprintf(args, sizeof args, R"( [handleEvent("%.20s", "%.20s")])",
                  c.id, c.action);
    break;
  }
  return text + args;
}

// Makes a case's call on an instance; gives its result (0 for an event).
inline std::int32_t callOf(const DriverApi &api, DriverInstance *instance,
                           const DriverCase &c) {
  switch (c.entry) {
  case EntryPoint::Move:
    return api.movePtz(instance, c.a, c.b, c.c);
  case EntryPoint::Execute:
    return api.execute(instance, c.a, c.b);
  case EntryPoint::Event:
    api.handleEvent(instance, c.id, c.action);
    break;
  }
  return 0;
}

// How a call's result and the frames recorded for it differ from the
// case's; "" when they do not.
inline std::string mismatch(const DriverCase &c, std::int32_t result,
                            const Recorder &recorder) {
  std::string problems;
  if (result != c.result)
    problems += " result " + std::to_string(result) + ", expected " +
                std::to_string(c.result) + ";";
  const std::string sent = recorder.frames();
  if (sent != c.frames)
    problems += " sent [" + sent + "], expected [" + c.frames + "];";
  for (const Recorder::Sent &s : recorder.calls)
    if (s.count != 8) {
      problems += " a callback got a count other than 8;";
      break;
    }
  return problems;
}

// Runs one case on a fresh instance; returns "" or what went wrong.
inline std::string runCase(const DriverApi &api, const DriverCase &c) {
  Recorder recorder;
  // The host values: were either passed back as the context, the frames
  // would be recorded there.
  Recorder hostA;
  Recorder hostB;
  DriverInstance *instance =
      api.init(&recorder, &hostA, c.settings, &Recorder::record, &hostB);
  if (instance == nullptr)
    return describe(c) + ": zevdll_init returned null";
  const std::int32_t result = callOf(api, instance, c);
  api.release(instance);

  std::string problems = mismatch(c, result, recorder);
  if (!hostA.calls.empty() || !hostB.calls.empty())
    problems += " a callback got a host value as its context;";
  return problems.empty() ? "" : describe(c) + ":" + problems;
}

// Every failing row, each described; empty when all pass.
inline std::vector<std::string> runDriverCases(const DriverApi &api) {
  std::vector<std::string> failures;
  for (const DriverCase &c : kDriverCases) {
    std::string failure = runCase(api, c);
    if (!failure.empty())
      failures.push_back(failure);
  }
  return failures;
}

// The descriptor functions: model list, capabilities document, icons.
inline std::vector<std::string> checkDescriptors(const DriverApi &api) {
  std::vector<std::string> failures;
  const char *const *models = api.getModelList(nullptr);
  if (models == nullptr || models[0] == nullptr ||
      std::string(models[0]) != kModelName || models[1] != nullptr)
    failures.push_back("model list is not exactly \"" +
                       std::string(kModelName) + "\" then null");
  std::string expected;
  for (const char *piece : kCapabilityPieces)
    expected += piece;
  const char *caps = api.getCapabilities(kModelName);
  if (caps == nullptr || expected != caps)
    failures.emplace_back("capabilities document differs from the expected "
                          "1,009 characters");
  if (expected.size() != 1009 ||
      expected.find_first_of("\n\t\"") != std::string::npos)
    failures.emplace_back("expected document is not 1,009 plain characters");
  if (caps != api.getCapabilities(nullptr))
    failures.emplace_back("capabilities differ between models");
  int marker = 0;
  if (api.getIcon(nullptr, 0, nullptr) != nullptr ||
      api.getIcon(&marker, -1, &marker) != nullptr ||
      api.getIcon(&marker, INT32_MAX, nullptr) != nullptr)
    failures.emplace_back("zevdll_getIcon returned an icon");
  return failures;
}

} // namespace cases

#endif
