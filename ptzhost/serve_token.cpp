// The token from the environment or its file.
#include "serve_token.h"

#include "access.h"
#include "private_file.h"

#include <algorithm>

namespace ptzhost {
namespace {

// The file's first line, without its end or the blanks around it.
std::string firstLine(const std::string &content) {
  // With no line end in the content, find_first_of gives npos and substr takes it all. " abc
  // \r\nrest" gives " abc ", then "abc".
  std::string line = content.substr(0, content.find_first_of("\r\n"));
  const std::size_t first = line.find_first_not_of(" \t");
  const std::size_t last = line.find_last_not_of(" \t");
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

} // namespace

bool isTokenText(const std::string &token) {
  // The cast keeps bytes from 0x80 up from counting as negative, and so as control characters,
  // where char is signed.
  return !token.empty() && std::none_of(token.begin(), token.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

bool keptToken(std::string &token, const char *variable,
               const std::string &file, std::string &error) {
  if (!token.empty())
    return true;
  // A variable that is set but empty is an error; it does not fall through to the file.
  if (variable != nullptr) {
    token = variable;
    if (isTokenText(token))
      return true;
    error = std::string("$") + kTokenVariable +
            ": a token is one character at least, none a control character";
    return false;
  }
  if (file.empty())
    return true;
  std::string content;
  switch (platform::readPrivateFile(file, {}, content, error)) {
  case platform::PrivateRead::Refused:
    return false;
  case platform::PrivateRead::Missing:
    // The new token is written with a line end, which firstLine takes off at the next start. A
    // file that cannot be created fails the call, though token is already set.
    token = console::generateToken();
    return platform::createPrivateFile(file, token + "\n", error);
  case platform::PrivateRead::Read:
    break;
  }
  token = firstLine(content);
  if (isTokenText(token))
    return true;
  error = file + ": its first line must be the token: one character at "
                 "least, none a control character";
  return false;
}

} // namespace ptzhost
