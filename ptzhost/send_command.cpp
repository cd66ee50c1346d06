// ptzhost send: reading the raw frame, sending it, and the safety rule.
#include "send_command.h"

#include "bench_line.h"
#include "ptzdome.h"
#include "tool_rules.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

namespace ptzhost {
namespace {

// The seal of every frame on the line.
constexpr std::uint8_t kStartByte = 0xA0;
constexpr std::uint8_t kEndByte = 0xAF;
constexpr std::size_t kEndAt = 6;
constexpr std::size_t kChecksumAt = 7;

std::string hexByte(std::uint8_t byte) {
  constexpr const char *kDigits = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// The digit's value, 0..15; 16 for a character that is no hex digit.
unsigned hexDigit(char c) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const auto upper =
      static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return static_cast<unsigned>(std::min(kDigits.find(upper), kDigits.size()));
}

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
                    [](char c) { return hexDigit(c) > 15; })) {
      error = "'" + word + "' is not hex";
      return false;
    }
    if (word.size() % 2 != 0) {
      error = "'" + word + "' is not whole bytes, two hex digits each";
      return false;
    }
    for (std::size_t i = 0; i < word.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(hexDigit(word[i]) << 4U |
                                                hexDigit(word[i + 1])));
  }
  return true;
}

std::uint8_t checksum(const Frame &frame) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kChecksumAt; ++i)
    sum = static_cast<std::uint8_t>(sum ^ frame[i]);
  return sum;
}

} // namespace

bool readFrame(const std::vector<std::string> &words, Frame &frame,
               std::string &error) {
  std::vector<std::uint8_t> bytes;
  if (!readBytes(words, bytes, error))
    return false;
  if (bytes.size() != frame.size() - 1 && bytes.size() != frame.size()) {
    error = "a frame is 7 bytes (the checksum is added) or 8, not " +
            std::to_string(bytes.size());
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), frame.begin());
  const auto wrong = [&error](const char *what, std::uint8_t want,
                              std::uint8_t is) {
    error = std::string(what) + " is " + hexByte(is) + ", not " + hexByte(want);
    return false;
  };
  if (frame[0] != kStartByte)
    return wrong("the first byte, the start byte,", kStartByte, frame[0]);
  if (frame[kEndAt] != kEndByte)
    return wrong("the 7th byte, the end byte,", kEndByte, frame[kEndAt]);
  if (bytes.size() == frame.size() - 1)
    frame[kChecksumAt] = checksum(frame);
  else if (frame[kChecksumAt] != checksum(frame))
    return wrong("the checksum", checksum(frame), frame[kChecksumAt]);
  return true;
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
  request.camera = common::configuredAddress(frame[1]);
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
