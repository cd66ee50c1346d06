/*
 * Runs a controller over recording buses on the calling thread's event loop, so that a test can
 * submit a request and inspect the answer and the published events. Each request gets a slot that
 * may stay empty until the loop is run, so a test that only submits must run it afterwards.
 * Waiting gives up after five seconds, so a lost answer fails the test instead of hanging it.
 */
#include "two_lines.h"

#include "pelco_spectra_p.h"

#include <gtest/gtest.h>

#include <utility>

namespace console::twolines {

// The initialisers are matched by position, so their order must be that of DriverApi's members.
DriverApi linkedDriver() {
  return {&zevdll_init,         &zevdll_release,
          &zevdll_getModelList, &zevdll_getCapabilities,
          &zevdll_getIcon,      &zevdll_movePtz,
          &zevdll_execute,      &zevdll_handleEvent};
}

Request ask(std::optional<int> camera, common::Intent intent) {
  Request request;
  request.camera = camera;
  request.intent = std::move(intent);
  return request;
}

void Collected::deliver(const std::shared_ptr<const Event> &event) {
  events.push_back(json::parse(event->json));
}

TwoLines::TwoLines(milliseconds northFrame, milliseconds southFrame) {
  options.lines = {{"north", {1, 2}, northFrame},
                   {"south", {1, 3}, southFrame}};
  std::vector<LineAccess> access;
  for (const auto &[bus, again] :
       {std::pair{north, northAgain}, std::pair{south, southAgain}})
    access.push_back({std::make_unique<testsupport::RecordingSink>(bus),
                      [again = again](std::string &) {
                        return std::make_unique<testsupport::RecordingSink>(
                            again);
                      }});
  hub.subscribe(events);
  controller.emplace(loop, options, linkedDriver(), std::move(access), hub, out,
                     log);
}

TwoLines::~TwoLines() {
  for (RecordingBus *bus : {north.get(), south.get()})
    bus->letGo(); // a thread given up ends
}

bool TwoLines::runUntil(const std::function<bool()> &done) {
  const auto limit = Clock::now() + std::chrono::seconds(5);
  while (!done() && Clock::now() < limit) {
    // An io_context that runs out of work stops, and run_one_for would then return at once without
    // running later handlers.
    if (loop.stopped())
      loop.restart();
    loop.run_one_for(milliseconds(10));
  }
  return done();
}

std::optional<Answer> *TwoLines::submit(const Request &request) {
  // A deque keeps its elements in place when it grows at the end, so slots handed out earlier, and
  // the callbacks' pointers to them, stay valid.
  answers.emplace_back();
  std::optional<Answer> *slot = &answers.back();
  controller->submit(request, [slot](const Answer &a) { *slot = a; });
  return slot;
}

Status TwoLines::answer(const Request &request) {
  std::optional<Answer> *slot = submit(request);
  EXPECT_TRUE(runUntil([slot] { return slot->has_value(); }));
  return slot->has_value() ? (*slot)->status : Status::Closing;
}

std::vector<json> TwoLines::eventsOf(const std::string &type) const {
  std::vector<json> found;
  for (const json &event : events->events)
    if (event["type"] == type)
      found.push_back(event);
  return found;
}

} // namespace console::twolines
