// The client's side of RFC 2217 (Telnet COM Port Control) with no I/O: the
// bytes that ask a device server to set its serial port up as the line's
// settings say, the escaping of data, and the reading of what the server
// sends back (its data, its option requests and its acknowledgements).
#ifndef PSP_PLATFORM_RFC2217_H
#define PSP_PLATFORM_RFC2217_H

#include "serial_port.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::rfc2217 {

// Telnet's command bytes (RFC 854) and the options this client takes part
// in: binary transmission (RFC 856), suppress go-ahead (RFC 858), and the
// COM port option.
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPortOption = 44;

// The COM port commands the client sends; the server acknowledges each
// with the same code plus kServerOffset and the value now in effect.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;

// One setting of the far port: the command, its value, and the words that
// name it in an error ("4800 baud", "no parity").
struct PortSetting {
  std::uint8_t command;
  std::uint32_t value;
  std::string description;
};

// The settings that make the far port the line: baud rate, data size,
// parity, stop size, and no flow control, in the order they are sent.
std::vector<PortSetting> portSettings(const LineSettings &settings);

// IAC SB COM-PORT-OPTION command value IAC SE, the value big-endian in four
// bytes for the baud rate and one for the others, escaped.
std::vector<std::uint8_t> encodeSetting(const PortSetting &setting);

// Appends data with every 0xFF doubled, as telnet sends a data byte 0xFF.
void appendEscaped(const std::uint8_t *bytes, std::size_t count,
                   std::vector<std::uint8_t> &out);

// What became of the client's offer of the COM port option.
enum class Offer { NotMade, Pending, Accepted, Refused };

// The last acknowledgement of one command, and how many have come in, so
// that a caller can tell the answer to its request from an earlier one.
struct Acknowledgement {
  unsigned count = 0;
  std::uint32_t value = 0;
};

// A server that asks again and again gets this many answers per option,
// and in all, within a second; past either it is flooding negotiation,
// and the client answers nothing more.
constexpr unsigned kMaxRepliesPerOption = 8;
constexpr unsigned kMaxReplies = 32;

class Client {
public:
  using Clock = std::chrono::steady_clock;

  // The opening bytes: IAC WILL COM-PORT-OPTION; the server's DO accepts.
  std::vector<std::uint8_t> offerComPort();

  // Reads bytes from the server in any pieces: its data, un-escaped and
  // with telnet commands taken out, is appended to data; the answers that
  // telnet requires to its option requests, to replies (for the caller to
  // send): the options above are agreed to, every other one refused.
  // Past the limits above, no more replies: flood() says why, and the
  // caller gives the line up.
  void receive(const std::uint8_t *bytes, std::size_t count,
               std::vector<std::uint8_t> &data,
               std::vector<std::uint8_t> &replies,
               Clock::time_point now = Clock::now());

  // Why the server counts as flooding negotiation; empty while it does not.
  const std::string &flood() const { return flood_; }

  Offer comPort() const { return offer_; }

  // The acknowledgements of a command sent (kSetBaudRate ... kSetControl).
  Acknowledgement acknowledgement(std::uint8_t command) const;

private:
  enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
  void step(std::uint8_t byte, std::vector<std::uint8_t> &data,
            std::vector<std::uint8_t> &replies);
  void onVerb(std::uint8_t option, std::vector<std::uint8_t> &replies);
  void reply(std::uint8_t verb, std::uint8_t option,
             std::vector<std::uint8_t> &replies);
  void onSubnegotiation();

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::uint8_t sbOption_ = 0;
  std::vector<std::uint8_t> sb_;
  Offer offer_ = Offer::NotMade;
  std::array<bool, 256> local_{};  // options this side does
  std::array<bool, 256> remote_{}; // options the server does
  std::array<Acknowledgement, kSetControl + 1> acks_{};
  // The replies of the second that began at windowStart_.
  Clock::time_point now_;
  Clock::time_point windowStart_;
  std::array<unsigned, 256> optionReplies_{};
  unsigned replies_ = 0;
  std::string flood_;
};

} // namespace platform::rfc2217

#endif
