// The RFC 2217 client's bytes: the requests that set the far port up, the
// escaping of data, and the reading of the server's stream.
#include "rfc2217.h"

namespace platform::rfc2217 {
namespace {

// Subnegotiations longer than this (a server's signature text, say) are
// cut: no acknowledgement is that long.
constexpr std::size_t kMaxSubnegotiation = 64;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kNoFlowControl = 1;

std::size_t valueSize(std::uint8_t command) {
  return command == kSetBaudRate ? 4 : 1;
}

// The options this client agrees to, besides the COM port option.
bool agreesTo(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

} // namespace

std::vector<PortSetting> portSettings(const LineSettings &s) {
  // The words are describeLineSettings' own: "4800 baud", "8 data bits", ...
  std::vector<std::string> words;
  const std::string all = describeLineSettings(s) + ", ";
  for (std::size_t at = 0, comma = 0;
       (comma = all.find(", ", at)) != std::string::npos; at = comma + 2)
    words.push_back(all.substr(at, comma - at));
  const std::uint8_t parity = s.parity == 'O'   ? kParityOdd
                              : s.parity == 'E' ? kParityEven
                                                : kParityNone;
  return {
      {kSetBaudRate, static_cast<std::uint32_t>(s.baud), words.at(0)},
      {kSetDataSize, static_cast<std::uint32_t>(s.dataBits), words.at(1)},
      {kSetParity, parity, words.at(2)},
      {kSetStopSize, static_cast<std::uint32_t>(s.stopBits), words.at(3)},
      {kSetControl, kNoFlowControl, "no flow control"},
  };
}

std::vector<std::uint8_t> encodeSetting(const PortSetting &setting) {
  std::vector<std::uint8_t> value;
  for (std::size_t i = valueSize(setting.command); i-- > 0;)
    value.push_back(static_cast<std::uint8_t>(setting.value >> (8 * i)));
  std::vector<std::uint8_t> out{kIac, kSb, kComPortOption, setting.command};
  appendEscaped(value.data(), value.size(), out);
  out.insert(out.end(), {kIac, kSe});
  return out;
}

void appendEscaped(const std::uint8_t *bytes, std::size_t count,
                   std::vector<std::uint8_t> &out) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == kIac)
      out.push_back(kIac);
  }
}

std::vector<std::uint8_t> Client::offerComPort() {
  if (offer_ == Offer::Accepted)
    return {};
  offer_ = Offer::Pending;
  return {kIac, kWill, kComPortOption};
}

Acknowledgement Client::acknowledgement(std::uint8_t command) const {
  return command < acks_.size() ? acks_[command] : Acknowledgement{};
}

void Client::receive(const std::uint8_t *bytes, std::size_t count,
                     std::vector<std::uint8_t> &data,
                     std::vector<std::uint8_t> &replies,
                     Clock::time_point now) {
  now_ = now;
  for (std::size_t i = 0; i < count; ++i)
    step(bytes[i], data, replies);
}

void Client::reply(std::uint8_t verb, std::uint8_t option,
                   std::vector<std::uint8_t> &replies) {
  if (now_ - windowStart_ >= std::chrono::seconds(1)) {
    windowStart_ = now_;
    optionReplies_.fill(0);
    replies_ = 0;
  }
  if (!flood_.empty())
    return;
  const bool oneOption = optionReplies_[option] >= kMaxRepliesPerOption;
  if (oneOption || replies_ >= kMaxReplies) {
    flood_ =
        "the device server keeps renegotiating telnet option " +
        std::to_string(option) + " (more than " +
        (oneOption ? std::to_string(kMaxRepliesPerOption) + " answers to it"
                   : std::to_string(kMaxReplies) + " answers in all") +
        " a second): a negotiation flood, so the line is given up";
    return;
  }
  ++optionReplies_[option];
  ++replies_;
  replies.insert(replies.end(), {kIac, verb, option});
}

void Client::step(std::uint8_t byte, std::vector<std::uint8_t> &data,
                  std::vector<std::uint8_t> &replies) {
  switch (state_) {
  case State::Data:
    if (byte == kIac)
      state_ = State::Iac;
    else
      data.push_back(byte);
    return;
  case State::Iac:
    if (byte == kIac)
      data.push_back(kIac);
    verb_ = byte;
    // Any other command (NOP, go-ahead, a stray SE) carries nothing here.
    if (byte >= kWill && byte <= kDont)
      state_ = State::Verb;
    else
      state_ = byte == kSb ? State::SbOption : State::Data;
    return;
  case State::Verb:
    onVerb(byte, replies);
    state_ = State::Data;
    return;
  case State::SbOption:
    sbOption_ = byte;
    sb_.clear();
    state_ = State::SbData;
    return;
  case State::SbData:
    if (byte == kIac)
      state_ = State::SbIac;
    else if (sb_.size() < kMaxSubnegotiation)
      sb_.push_back(byte);
    return;
  case State::SbIac:
    if (byte == kIac) {
      if (sb_.size() < kMaxSubnegotiation)
        sb_.push_back(kIac);
      state_ = State::SbData;
      return;
    }
    if (byte == kSe) {
      onSubnegotiation();
      state_ = State::Data;
    } else { // unterminated: dropped, and the command after IAC counts
      state_ = State::Iac;
      step(byte, data, replies);
    }
    return;
  }
}

// Telnet's rules: agree to what this side does, refuse the rest, and never
// answer a request that only confirms the state an option is in.
void Client::onVerb(std::uint8_t option, std::vector<std::uint8_t> &replies) {
  const bool comPort = option == kComPortOption;
  switch (verb_) {
  case kDo:
    if (local_[option])
      return;
    if (comPort || agreesTo(option)) {
      local_[option] = true;
      if (!(comPort && offer_ == Offer::Pending)) // else it answers the offer
        reply(kWill, option, replies);
      if (comPort)
        offer_ = Offer::Accepted;
    } else {
      reply(kWont, option, replies);
    }
    return;
  case kDont:
    if (local_[option])
      reply(kWont, option, replies);
    local_[option] = false;
    if (comPort && offer_ != Offer::NotMade)
      offer_ = Offer::Refused;
    return;
  case kWill:
    if (!remote_[option])
      reply(agreesTo(option) ? kDo : kDont, option, replies);
    remote_[option] = agreesTo(option);
    return;
  default: // kWont
    if (remote_[option])
      reply(kDont, option, replies);
    remote_[option] = false;
    return;
  }
}

void Client::onSubnegotiation() {
  if (sbOption_ != kComPortOption || sb_.empty() || sb_[0] <= kServerOffset ||
      sb_[0] > kServerOffset + kSetControl)
    return; // notifications of line and modem state are not needed here
  const auto command = static_cast<std::uint8_t>(sb_[0] - kServerOffset);
  if (sb_.size() != 1 + valueSize(command))
    return;
  std::uint32_t value = 0;
  for (std::size_t i = 1; i < sb_.size(); ++i)
    value = (value << 8) | sb_[i];
  acks_[command].count++;
  acks_[command].value = value;
}

} // namespace platform::rfc2217
