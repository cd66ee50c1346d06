// ptzhost send: reading the raw frame, sending it, and the safety rule.
#include "send_command.h"

#include "bench_line.h"
#include "frame_vocabulary.h"
#include "tool_rules.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace ptzhost {
namespace {

using common::hexDigit;

// The bytes of the words, two hex digits each; a word may be several, as
// "A0 00 00" in quotes.
bool readBytes(const std::vector<std::string> &arguments,
               std::vector<std::uint8_t> &bytes, std::string &error) {
  std::string joined;
  for (const std::string &argument : arguments)
    joined += argument + " ";
  std::istringstream words(joined);
  for (std::string word; words >> word;) {
    if (std::any_of(word.begin(), word.end(),
                    [](char c) { return hexDigit(c) < 0; })) {
      error = "'" + word + "' is not hex";
      return false;
    }
    if (word.size() % 2 != 0) {
      error = "'" + word + "' is not whole bytes, two hex digits each";
      return false;
    }
    for (std::size_t i = 0; i < word.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(hexDigit(word[i]) * 16 +
                                                hexDigit(word[i + 1])));
  }
  return true;
}

} // namespace

bool readFrame(const std::vector<std::string> &words, Frame &frame,
               std::string &error) {
  std::vector<std::uint8_t> bytes;
  if (!readBytes(words, bytes, error))
    return false;
  return hostcore::sealedFrame(bytes, frame, error);
}

int runSend(const Options &options, const Driver &driver,
            const Capabilities &caps, std::ostream &out, std::ostream &errors) {
  Frame frame{};
  std::string error;
  if (options.address != 0 || options.hasSettings || !options.script.empty()) {
    errors << "ptzhost send: the frame names its camera: no --address, "
              "--settings or --script\n";
    return kExitUsage;
  }
  if (!readFrame(options.frame, frame, error)) {
    errors << "ptzhost send: " << error << "\n";
    return kExitUsage;
  }
  int status = kExitOk;
  BenchLine line(options, caps);
  if (!line.open(driver, out, errors, status))
    return status;
  // Past the driver, but printed as what it sends is; a frame that moves
  // is owed the all-stop as every run ends.
  Request request;
  request.camera = common::configuredAddress(hostcore::wireAddressOf(frame));
  request.intent = common::FrameIntent{frame};
  request.lease = std::chrono::milliseconds(0);
  request.source.name = "send";
  const Answer answer = line.session().submit(request);
  if (answer.status != Status::Done) {
    errors << "ptzhost send: " << answer.reason << "\n";
    status = kExitFailed;
  }
  return line.end(status, errors);
}

} // namespace ptzhost
