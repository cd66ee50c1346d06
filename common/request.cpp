// A request's source as the log names it.
#include "request.h"

namespace common {

std::string Source::text() const {
  std::string text = name;
  if (!user.empty())
    text += " " + user;
  if (!where.empty())
    text += " from " + where;
  return text;
}

} // namespace common
