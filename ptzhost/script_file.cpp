// Reading a script: what it may be, and how much of it is read.
#include "script_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace ptzhost {
namespace {

// Reads the stream to its end, or one byte past the limit, which is then
// refused; false with the reason.
bool readAll(std::FILE *in, std::string &text, std::string &why) {
  text.clear();
  char buffer[64 * 1024];
  while (text.size() <= kMaxScriptBytes) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    text.append(buffer, n);
    if (n < sizeof buffer)
      break;
  }
  if (std::ferror(in) != 0) {
    why = std::string("cannot read the script: ") + std::strerror(errno);
    return false;
  }
  if (text.size() > kMaxScriptBytes) {
    why = "larger than " + std::to_string(kMaxScriptBytes >> 20) +
          " MiB: not a script";
    return false;
  }
  return true;
}

} // namespace

bool readScript(const std::string &name, std::string &text,
                std::string &error) {
  std::string why;
  if (name == "-") {
    if (readAll(stdin, text, why))
      return true;
    error = "<stdin>: " + why;
    return false;
  }
  // A directory, a device or a pipe is refused before anything is read: a
  // pipe could be read from forever, and a device has no end.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(name, ec);
  if (ec) {
    error = name + ": cannot read the script: " + ec.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = name + ": not a regular file (give - for standard input)";
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
      std::fopen(name.c_str(), "rb"), std::fclose);
  if (file == nullptr) {
    error = name + ": cannot read the script: " + std::strerror(errno);
    return false;
  }
  if (readAll(file.get(), text, why))
    return true;
  error = name + ": " + why;
  return false;
}

} // namespace ptzhost
