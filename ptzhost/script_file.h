// ptzhost --script FILE: the script read whole, from a regular file or from
// standard input, up to a size that no script of commands comes near; and
// other text files read the same way (serve's configuration).
#ifndef PTZHOST_SCRIPT_FILE_H
#define PTZHOST_SCRIPT_FILE_H

#include <cstddef>
#include <string>

namespace ptzhost {

// A larger "script" is something else: a device, a log, a mistake.
constexpr std::size_t kMaxScriptBytes = std::size_t{4} << 20; // 4 MiB

// Reads the script named on the command line ("-": standard input) into
// text. False with the error, which names it, when it is not a regular
// file or standard input, cannot be read, or is larger than the limit.
bool readScript(const std::string &name, std::string &text, std::string &error);

// A text file that the bench host reads whole, the script's way.
struct TextFile {
  const char *what;      // "script", in the errors
  std::size_t maxBytes;  // a larger file is refused
  const char *otherwise; // after "not a regular file": what to give instead
};

// Reads the regular file into text; false with the error, which names it.
bool readTextFile(const std::string &name, const TextFile &kind,
                  std::string &text, std::string &error);

} // namespace ptzhost

#endif
