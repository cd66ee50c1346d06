// Users files and password sources.
#include "users.h"

#include "private_file.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace onvif {
namespace {

// Turns a users file, a one-password file or an environment variable into User records. Both file
// readers go through readPrivateFile first, so nothing is taken from a file it refuses;
// loadUsersFile then hands the whole text to parseUsers, while userWithPasswordFile uses the first
// line alone. Each failure returns false with a reason in `error`, and an empty password is
// refused whichever way it comes.
std::string withoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// A password or users file, by the strict rule.
bool readPrivateFile(const std::string &path, std::string &content,
                     std::string &error) {
  return platform::readPrivateFile(path, {}, content, error) ==
         platform::PrivateRead::Read;
}

} // namespace

bool parseUsers(const std::string &text, std::vector<User> &users,
                std::string &error) {
  std::istringstream in(text);
  std::string line;
  std::set<std::string> names;
  for (int number = 1; std::getline(in, line); ++number) {
    line = withoutLineEnd(line);
    if (line.empty() || line[0] == '#')
      continue;
    // Only the first ':' splits the line: "ann:a:b" is user "ann" with password "a:b". Blanks are
    // kept on both sides.
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos) {
      error = "line " + std::to_string(number) + ": expected NAME:PASSWORD";
      return false;
    }
    User user{line.substr(0, colon), line.substr(colon + 1)};
    if (user.password.empty()) {
      error = "line " + std::to_string(number) + ": user " + user.name +
              " has an empty password";
      return false;
    }
    if (!names.insert(user.name).second) {
      error = "line " + std::to_string(number) + ": user " + user.name +
              " given twice";
      return false;
    }
    // Appended as read: when a later line fails, the users before it are already in `users`.
    users.push_back(std::move(user));
  }
  return true;
}

bool loadUsersFile(const std::string &path, std::vector<User> &users,
                   std::string &error) {
  std::string text;
  if (!readPrivateFile(path, text, error))
    return false;
  if (!parseUsers(text, users, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool userWithPasswordFile(const std::string &name, const std::string &path,
                          User &user, std::string &error) {
  std::string text;
  if (!readPrivateFile(path, text, error))
    return false;
  // Without a line end find() gives npos, and substr then takes the whole text.
  std::string password = withoutLineEnd(text.substr(0, text.find('\n')));
  if (password.empty()) {
    error = path + ": the password is empty";
    return false;
  }
  user = {name, std::move(password)};
  return true;
}

bool userWithPasswordVariable(const std::string &name,
                              const std::string &variable, User &user,
                              std::string &error) {
  // Read once at start, before any thread exists.
  const char *value = std::getenv(variable.c_str());
  // Unset and set but empty are refused alike.
  if (value == nullptr || *value == '\0') {
    error = "the environment variable " + variable + " holds no password";
    return false;
  }
  user = {name, value};
  return true;
}

} // namespace onvif
