// The settings scanner: element matching at its boundaries, and the
// decimal conversion.
#include "settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Elements = std::vector<std::pair<std::string, std::string>>;

// Walks the iterator from first() until valid() turns false and copies each name and value into
// strings, so the list does not depend on the iterator's storage after next(). A null text goes
// straight to first().
Elements scan(const char *text) {
  Elements out;
  pelco::ParameterIterator it;
  for (it.first(text); it.valid(); it.next())
    out.emplace_back(it.currentName(), it.value);
  return out;
}

TEST(Settings, ElementBoundaries) {
  // 64 is the longest name or value that matches. A 65th name character is taken as the closing
  // delimiter, so only the 66th lands where '>' is needed. A value has no delimiter of its own, so
  // its 65th character already stands where the closing tag must begin.
  const std::string name64(64, 'n');
  const std::string value64(64, 'v');
  struct Row {
    const char *what;
    std::string text;
    Elements expected;
  };
  const std::vector<Row> rows = {
      {"plain", "<parameter name='a'>1</parameter>", {{"a", "1"}}},
      {"value keeps blanks and quotes",
       "<parameter name='a'> x \"y' </parameter>",
       {{"a", " x \"y' "}}},
      {"name of 64",
       "<parameter name='" + name64 + "'>1</parameter>",
       {{name64, "1"}}},
      {"65th name character is the closing delimiter",
       "<parameter name='" + name64 + "x>1</parameter>",
       {{name64, "1"}}},
      {"name of 66 fails",
       "<parameter name='" + name64 + "xy'>1</parameter>",
       {}},
      {"value of 64",
       "<parameter name='a'>" + value64 + "</parameter>",
       {{"a", value64}}},
      {"value of 65 fails",
       "<parameter name='a'>" + value64 + "v</parameter>",
       {}},
      {"empty name fails", "<parameter name=''>1</parameter>", {}},
      {"quote opens: name ends at the next quote",
       "<parameter name=\"a'>1</parameter>",
       {{"a", "1"}}},
      {"'<' inside the value ends it",
       "<parameter name='a'>1<2</parameter><parameter name='b'>2</parameter>",
       {{"b", "2"}}},
      {"'<' inside the name",
       "<parameter name='<a'>1</parameter>",
       {{"<a", "1"}}},
      {"closing tag is exact", "<parameter name='a'>1</parameter >", {}},
      {"ends after the name", "<parameter name='a", {}},
      {"ends after the opening delimiter", "<parameter name='", {}},
      {"ends in the closing tag", "<parameter name='a'>1</param", {}},
      {"only '<'", "<<<<", {}},
      {"element after a failed one",
       "<parameter name='a'></parameter><parameter name='b'>2</parameter>",
       {{"b", "2"}}},
  };
  // Goes on after a mismatch, so one run shows each failing row by its label.
  for (const Row &row : rows)
    EXPECT_EQ(scan(row.text.c_str()), row.expected) << row.what;
}

TEST(Settings, NullAndEmptyTexts) {
  EXPECT_TRUE(scan(nullptr).empty());
  EXPECT_TRUE(scan("").empty());
  EXPECT_TRUE(scan("no elements at all").empty());
}

// Leading blanks and one sign are accepted, digits count up to the first other character, and a
// text without digits there gives 0. Values outside 32 bits stop at the nearer limit.
TEST(Settings, DecimalConversion) {
  struct Row {
    const char *text;
    std::int32_t value;
  };
  // 4294967297 is 2^32 + 1: a conversion that wrapped would give 1, not INT32_MAX. The row of
  // zeros before 12 shows that the value decides, not the number of digits.
  const Row rows[] = {
      {"5", 5},
      {"  \t\n42", 42},
      {"+7", 7},
      {"-7", -7},
      {"3x", 3},
      {"x3", 0},
      {"", 0},
      {"-", 0},
      {"- 3", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"4294967297", INT32_MAX},
      {"000000000000000000000000000000000000000000000000000012", 12},
      {"99999999999999999999999999999999999999999999999999999", INT32_MAX},
  };
  for (const Row &row : rows)
    EXPECT_EQ(pelco::parseDecimal(row.text), row.value)
        << '"' << row.text << '"';
}

} // namespace
