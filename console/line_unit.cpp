// One line's console, link and waiting requesters, reporting by camera id.
#include "line_unit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace console {
namespace {

// Where an extension's request waits while it is handled: no real ticket
// is ever this high.
constexpr Ticket kOpenWindow = std::numeric_limits<Ticket>::max();

} // namespace

void keepWorst(Answer &worst, const Answer &answer) {
  if (answer.status == Status::LineLost ? worst.status != Status::LineLost
                                        : worst.status == Status::Done)
    worst = answer;
}

LineUnit::LineUnit(boost::asio::io_context &loop, const DriverApi &api,
                   int index, const ServedLine &served, bool named,
                   LineAccess access, common::Log &log, Reports reports)
    : index_(index), name_(served.name),
      label_(named ? served.name + ": " : std::string()),
      reports_(std::move(reports)),
      console_(api, *this, served.addresses, Timing{served.frameTime}),
      link_(loop, console_, std::move(access.sink), std::move(access.reopen),
            {[this](const std::vector<DomeState> &states) { pictures(states); },
             [this] { reports_.changed(*this); }}),
      requests_(log, named ? " on " + served.name : std::string()) {}

bool LineUnit::hasAddress(int address) const {
  const std::vector<int> &all = console_.addresses();
  return std::find(all.begin(), all.end(), address) != all.end();
}

std::vector<int> LineUnit::ids() const {
  std::vector<int> out;
  for (int address : console_.addresses())
    out.push_back(id(address));
  return out;
}

void LineUnit::admit(const Request &request, Answerer answer) {
  const Admission taken = console_.submit(request, Clock::now());
  if (taken.ticket == 0)
    return answer(taken.answer);
  // Filled in one by one: mingw-w64's GCC at -O3 takes the braced
  // temporary's string for uninitialized.
  Waiting waiting;
  waiting.first = taken.ticket - 1;
  waiting.last = taken.ticket;
  waiting.answer = [answer = std::move(answer),
                    done = taken.answer](const Answer &how) {
    answer(how.status == Status::Done ? done : how);
  };
  wait(std::move(waiting));
  link_.pump();
}

// The extension handles its request whole before anything else runs, so
// the tickets taken meanwhile are all its own; those answered meanwhile (a
// stop it sent superseding its own move) are counted once it is known.
void LineUnit::openWindow() {
  waiting_.emplace(kOpenWindow,
                   Waiting{console_.lastTicket(), kOpenWindow, 0, {}, {}});
}

void LineUnit::closeWindow(Answerer answer) {
  Waiting waiting = std::move(waiting_.at(kOpenWindow));
  waiting_.erase(kOpenWindow);
  waiting.last = console_.lastTicket();
  waiting.answer = std::move(answer);
  wait(std::move(waiting));
  link_.pump(); // what it queued, and the leases it took
}

void LineUnit::wait(Waiting waiting) {
  if (waiting.last == waiting.first) // nothing queued: nothing to wait for
    return waiting.answer(waiting.worst);
  const Ticket last = waiting.last;
  answerIfDone(waiting_.emplace(last, std::move(waiting)).first);
}

void LineUnit::answerIfDone(WaitingMap::iterator it) {
  const Waiting &waiting = it->second;
  if (waiting.answered != waiting.last - waiting.first)
    return;
  Waiting done = std::move(it->second);
  waiting_.erase(it);
  done.answer(done.worst);
}

void LineUnit::answered(Ticket ticket, const Answer &answer) {
  const auto it = waiting_.lower_bound(ticket);
  if (it == waiting_.end() || ticket <= it->second.first)
    return;
  keepWorst(it->second.worst, answer);
  ++it->second.answered;
  answerIfDone(it);
}

void LineUnit::written(const Transmission &sent) {
  requests_.written(sent, sent.by.empty() ? sent.source : sent.by,
                    Clock::now());
}

void LineUnit::frameSent(const Transmission &request, const Frame &frame,
                         const std::string &meaning) {
  reports_.frame(*this, request, frame, meaning);
}

void LineUnit::latched(int camera, const std::string &button, bool on) {
  reports_.latched(id(camera), button, on);
}

void LineUnit::pictures(const std::vector<DomeState> &states) const {
  std::vector<DomeState> named = states;
  for (DomeState &state : named)
    state.camera = id(state.camera);
  reports_.pictures(named);
}

nlohmann::json LineUnit::state() const {
  nlohmann::json line{{"name", name_},
                      {"cameras", ids()},
                      {"addresses", console_.addresses()},
                      {"state", "ok"}};
  if (console_.lineFailed()) {
    line["state"] = "lost";
    line["reason"] = console_.lineError();
    line["message"] = lostMessage(false);
    if (!link_.reopenError().empty())
      line["reopen"] = link_.reopenError();
  }
  return line;
}

// As the event stream has always said it, with the line's name beside.
nlohmann::json LineUnit::event() const {
  nlohmann::json line = state();
  line.erase("cameras");
  line.erase("addresses");
  line.erase("name");
  line["type"] = "line";
  line["line"] = name_;
  return line;
}

std::string LineUnit::lostMessage(bool lastChance) const {
  std::string message = "line lost: " + label_ + console_.lineError();
  const std::string &again = link_.lastChanceError();
  if (lastChance && !again.empty())
    message += "; a new connection failed: " + again;
  return message;
}

} // namespace console
