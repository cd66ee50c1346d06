// What every program of the project shares: its exit statuses, the range of
// configured camera addresses, the one reader of decimal integers and of
// seconds, and the one comparison of names whose case does not matter.
#ifndef PSP_COMMON_TOOL_RULES_H
#define PSP_COMMON_TOOL_RULES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Exit statuses of ptzhost, ptzhost serve and ptzdome.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the line failed, or the driver refused
constexpr int kExitUsage = 2;  // bad arguments or script, or no usable driver
// After a stop signal: 128 + its number, as a shell reports it.
constexpr int exitAfterSignal(int signal) { return 128 + signal; }

// Configured addresses 1..256 are the 256 wire addresses: the driver puts
// address - 1 on the wire, so 0 and 257 would wrap onto 256 and 1.
constexpr std::int32_t kMinAddress = 1;
constexpr std::int32_t kMaxAddress = 256;
constexpr bool isAddress(std::int64_t n) {
  return n >= kMinAddress && n <= kMaxAddress;
}
std::string addressRange(); // "1..256", for descriptions and errors
// The address byte that a configured address goes out as (1 as 0x00, 256
// as 0xFF), and the configured address that a byte on the wire is for.
constexpr std::uint8_t wireAddress(std::int32_t configured) {
  return static_cast<std::uint8_t>(configured - 1);
}
constexpr std::int32_t configuredAddress(std::uint8_t wire) { return wire + 1; }

// Reads a whole decimal 32-bit integer: optional sign, digits, nothing
// else; false for anything else or a value outside the 32-bit range.
bool parseInt32(std::string_view text, std::int32_t &out);

// Reads a number of seconds as every option writes it, "3" or "0.25":
// digits, then a point and digits if need be, nothing else; into whole
// milliseconds (rounded to the nearest), which must be within [minMs,
// maxMs]. False for anything else.
bool parseSeconds(std::string_view text, std::int32_t minMs, std::int32_t maxMs,
                  std::int32_t &ms);

// Whether two texts are the same but for the case of ASCII letters, as
// HTTP header names, media types and XML settings' names are compared.
bool sameButCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit, either case; -1 for any other
// character.
int hexDigit(char c);

// The folder where the tools keep what they make for themselves (preset
// names, keys): $XDG_STATE_HOME/ptzhost, else $HOME/.local/state/ptzhost;
// empty when neither is set to an absolute path.
std::string stateFolder(const char *xdgStateHome, const char *home);

} // namespace common

#endif
