// The cap on connections: at the cap the connection idle longest, by the
// last byte it sent, closes to make room; an evicted one's own goodbye
// changes nothing.
#include "connection_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

struct TableCase {
  const char *name;
  // "+a" opens connection a, "~a" is a byte from it, "-a" closes it.
  std::vector<std::string> steps;
  std::vector<std::string> closed; // by the table, in order
};

std::vector<TableCase> tableCases() {
  return {
      {"room for all", {"+a", "+b", "+c"}, {}},
      {"the oldest makes room", {"+a", "+b", "+c", "+d"}, {"a"}},
      {"a byte makes a connection the newest",
       {"+a", "+b", "+c", "~a", "+d", "+e"},
       {"b", "c"}},
      {"a closed connection leaves room", {"+a", "+b", "+c", "-a", "+d"}, {}},
      {"an evicted connection's close and bytes change nothing",
       {"+a", "+b", "+c", "+d", "-a", "~a", "+e"},
       {"a", "b"}},
  };
}

TEST(ConnectionTable, TheIdleLongestMakesRoomAtTheCap) {
  for (const TableCase &c : tableCases()) {
    ConnectionTable table(3);
    std::vector<std::string> closed;
    std::vector<std::pair<std::string, ConnectionTable::Id>> ids;
    auto idOf = [&](const std::string &name) {
      for (const auto &[n, id] : ids)
        if (n == name)
          return id;
      return ConnectionTable::Id{0};
    };
    for (const std::string &step : c.steps) {
      const std::string name = step.substr(1);
      if (step[0] == '+')
        ids.emplace_back(
            name, table.add([&closed, name] { closed.push_back(name); }));
      else if (step[0] == '~')
        table.touch(idOf(name));
      else
        table.remove(idOf(name));
    }
    EXPECT_EQ(closed, c.closed) << c.name;
    EXPECT_LE(table.size(), 3u) << c.name;
  }
}

} // namespace
} // namespace console
