// The users the front end accepts, and reading them safely: from a users
// file that nobody else may read, or one name with its password from a
// private file or the environment, never from the command line.
#ifndef PSP_ONVIF_USERS_H
#define PSP_ONVIF_USERS_H

#include <string>
#include <vector>

namespace onvif {

struct User {
  std::string name;
  std::string password;
};

// "NAME:PASSWORD" a line (the password runs to the end of the line and may
// hold ':'); blank lines and lines starting with '#' are skipped. False
// with the line number for a line without a name and ':', an empty
// password, or a name given twice.
bool parseUsers(const std::string &text, std::vector<User> &users,
                std::string &error);

// A users file, read as a private file (platform/private_file.h: one that
// another could read or replace is refused, not used), then parseUsers.
// False with the reason, naming the file.
bool loadUsersFile(const std::string &path, std::vector<User> &users,
                   std::string &error);

// One user whose password is the first line of a private file, read as
// the users file is.
bool userWithPasswordFile(const std::string &name, const std::string &path,
                          User &user, std::string &error);

// One user whose password is the environment variable's value.
bool userWithPasswordVariable(const std::string &name,
                              const std::string &variable, User &user,
                              std::string &error);

} // namespace onvif

#endif
