// Reading a script or another text file: what it may be, and how much of
// it is read.
#include "script_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace ptzhost {
namespace {

const TextFile kScript{"script", kMaxScriptBytes,
                       " (give - for standard input)"};

// Reads the stream to its end, or one byte past the limit, which is then
// refused; false with the reason.
bool readAll(std::FILE *in, const TextFile &kind, std::string &text,
             std::string &why) {
  text.clear();
  char buffer[64 * 1024];
  while (text.size() <= kind.maxBytes) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    text.append(buffer, n);
    if (n < sizeof buffer)
      break;
  }
  if (std::ferror(in) != 0) {
    why = std::string("cannot read the ") + kind.what + ": " +
          std::strerror(errno);
    return false;
  }
  if (text.size() > kind.maxBytes) {
    why = "larger than " + std::to_string(kind.maxBytes >> 20) +
          " MiB: not a " + kind.what;
    return false;
  }
  return true;
}

} // namespace

bool readScript(const std::string &name, std::string &text,
                std::string &error) {
  std::string why;
  if (name != "-")
    return readTextFile(name, kScript, text, error);
  if (readAll(stdin, kScript, text, why))
    return true;
  error = "<stdin>: " + why;
  return false;
}

bool readTextFile(const std::string &name, const TextFile &kind,
                  std::string &text, std::string &error) {
  std::string why;
  // A directory, a device or a pipe is refused before anything is read: a
  // pipe could be read from forever, and a device has no end.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(name, ec);
  if (ec) {
    error = name + ": cannot read the " + kind.what + ": " + ec.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = name + ": not a regular file" + kind.otherwise;
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
      std::fopen(name.c_str(), "rb"), std::fclose);
  if (file == nullptr) {
    error =
        name + ": cannot read the " + kind.what + ": " + std::strerror(errno);
    return false;
  }
  if (readAll(file.get(), kind, text, why))
    return true;
  error = name + ": " + why;
  return false;
}

} // namespace ptzhost
