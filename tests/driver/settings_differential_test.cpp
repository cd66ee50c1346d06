// The hand-written element matcher against the C library's formatted input
// with the element format, over generated and mutated settings texts aimed
// at the places where a hand-written matcher goes wrong.
#include "settings_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// SplitMix64: small, and the same sequence on every platform.
class Random {
public:
  // The same seed gives the same sequence on each run, so a text that fails can be generated
  // again.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Adds an odd constant to the state, which therefore takes every 64-bit value before it repeats,
  // and mixes a copy; the mixed value is not fed back into the state.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be zero, since the remainder would be undefined; callers that
  // draw from a text's size add one, which also makes its end a possible result.
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(next() % n);
  }
  // True for draws 0 to percent - 1: chance(30) holds for 0 to 29.
  bool chance(std::size_t percent) { return below(100) < percent; }
  char from(std::string_view set) { return set[below(set.size())]; }
  template <typename T, std::size_t N> const T &pick(const T (&items)[N]) {
    return items[below(N)];
  }

private:
  std::uint64_t state_;
};

// The six characters that isspace accepts in the C locale, which are what blank space in a scanf
// format skips.
constexpr const char *kBlanks = " \t\n\v\f\r";
// Characters that decide the format's fate, and some that do not.
constexpr const char *kSpecials = "<>'\"= \t/\xFF\x85\xA0pa";

// Builds the texts from one Random, so the seed and the order of the draws fix the whole sequence.
// A draw added or removed changes the texts after it, and with them the counts that the generated
// test requires. No part adds a null character, so c_str() shows each text in full.
class TextGenerator {
public:
  explicit TextGenerator(std::uint64_t seed) : random_(seed) {}

  // Joins one to five pieces, perhaps cuts the end off, then applies up to three mutations.
  // Mutating last lets characters follow the cut.
  std::string text() {
    std::string out;
    const std::size_t pieces = 1 + random_.below(5);
    for (std::size_t i = 0; i < pieces; ++i)
      out += piece();
    // The new length runs from 0 to the full size, so the cut may leave nothing or everything.
    if (random_.chance(30)) // ends in the middle of an element
      out.resize(random_.below(out.size() + 1));
    for (std::size_t m = random_.below(4); m > 0; --m)
      mutate(out);
    return out;
  }

private:
  // Five of the eight draws give an element; the other three give stray '<' characters, a tag that
  // breaks off, or noise for the matcher to get past.
  std::string piece() {
    switch (random_.below(8)) {
    case 0:
      return {std::string(1 + random_.below(3), '<')};
    case 1:
      return "<parameter" + blanks();
    case 2: {
      std::string noise;
      for (std::size_t n = random_.below(12); n > 0; --n)
        noise += random_.from(kSpecials);
      return noise;
    }
    default:
      return element();
    }
  }

  // Runs of whitespace: none, a few, or longer than any field.
  std::string blanks() {
    // Zero stands three times so that blanks are often absent.
    static constexpr std::size_t kLengths[] = {0, 0, 0, 1, 2, 5, 70, 130};
    std::string out;
    for (std::size_t n = random_.pick(kLengths); n > 0; --n)
      out += random_.from(kBlanks);
    return out;
  }

  // 0, 1, 2, 63, 64, 65, 66 or any length up to 70.
  std::size_t fieldLength() {
    // 64 and 65 stand twice because the length limit lies between them.
    static constexpr std::size_t kLengths[] = {0, 1, 2, 63, 64, 64, 65, 65, 66};
    return random_.chance(20) ? random_.below(71) : random_.pick(kLengths);
  }

  // Draws each character from rare with a chance of 4 in 100. About 7 in 100 fields of 64
  // characters then have none (0.96 to the 64th power), so clean fields of full length still
  // occur.
  std::string field(std::string_view alphabet, std::string_view rare) {
    std::string out;
    for (std::size_t n = fieldLength(); n > 0; --n)
      out += random_.chance(4) ? random_.from(rare) : random_.from(alphabet);
    return out;
  }

  std::string addressValue() {
    static const char *const kValues[] = {"5",           "0",
                                          "-1",          " 12",
                                          "+7x",         "2147483647",
                                          "2147483648",  "-2147483648",
                                          "-2147483649", "99999999999999999999",
                                          "abc",         "\t-0",
                                          "- 3"};
    return random_.pick(kValues);
  }

  std::string element() {
    std::string e = random_.chance(95) ? "<parameter" : "<Parameter";
    e += blanks();
    e += random_.chance(95) ? "name" : "nam";
    e += blanks();
    if (random_.chance(97))
      e += '=';
    e += blanks();
    if (random_.chance(97)) // the opening delimiter: any non-blank
      e +=
          random_.chance(70) ? random_.from("'\"") : random_.from("x<>='\xFF/");
    // Drawn once, because both the name and the value further down depend on it: about 30 elements
    // in 100 are named address, and 70 in 100 of those take their value from addressValue().
    const bool address = random_.chance(30);
    e += address ? std::string("address")
                 : field("abcdefgh <>=/_-09", "'\"\t\n");
    if (random_.chance(90)) // the closing delimiter, or any one character
      e += random_.chance(70) ? random_.from("'\"") : random_.from("x<> \t>'");
    e += blanks();
    if (random_.chance(95))
      e += '>';
    e += address && random_.chance(70)
             ? addressValue()
             : field("0123456789 abc'\"=>/ ", "<\t\xFF");
    static const char *const kClosers[] = {"</parameter>",
                                           "</parameter>",
                                           "</parameter>",
                                           "</parameter>",
                                           "</parameter",
                                           "</Parameter>",
                                           "</parameter >",
                                           "<</parameter>",
                                           "<",
                                           ""};
    e += random_.pick(kClosers);
    return e;
  }

  void mutate(std::string &text) {
    // May equal the size: an insertion then appends, while erasing and replacing leave the text
    // alone.
    const std::size_t at = random_.below(text.size() + 1);
    switch (random_.below(4)) {
    case 0:
      if (at < text.size())
        text.erase(at, 1);
      break;
    case 1:
      text.insert(at, 1, random_.from(kSpecials));
      break;
    case 2:
      // Without this check a write at the size would overwrite the string's terminator, which is
      // undefined.
      if (at < text.size())
        text[at] = random_.from(kSpecials);
      break;
    default: { // repeat a stretch, as in a run of elements
      // Reaches at most the end of the text. For "abc" with at 1 and length 2, "bc" is repeated
      // and the text becomes "abcbc".
      const std::size_t length = random_.below(text.size() - at + 1);
      text.insert(at, text.substr(at, length));
      break;
    }
    }
  }

  Random random_;
};

// Each boundary the matcher must get right, cut at every length as well:
// a text may end anywhere inside an element.
TEST(SettingsDifferential, MatcherAgreesWithTheFormatAtEveryBoundary) {
  const std::string n64(64, 'n');
  const std::string v64(64, 'v');
  // Far longer than a name or value may be, since runs of blanks have no such limit.
  const std::string ws(300, ' ');
  const std::string rows[] = {
      "<parameter name='address'>5</parameter>",
      "<parameter \t\n name \r= \f\v\"address\" \t >12</parameter>",
      "<parametername='a'>1</parameter>",
      "<parameter" + ws + "name" + ws + "=" + ws + "'a'" + ws +
          ">1</parameter>",
      "<parameter name=xa'>1</parameter>", // any opening delimiter
      "<parameter name=<a'>1</parameter>",
      "<parameter name=" + std::string(1, '\xFF') + "a'>1</parameter>",
      "<parameter name='" + n64 + "'>1</parameter>",
      "<parameter name='" + n64 + "x>1</parameter>", // 65th consumed
      "<parameter name='" + n64 + "xy'>1</parameter>",
      "<parameter name='" + n64 + " >1</parameter>",
      "<parameter name='a'>" + v64 + "</parameter>",
      "<parameter name='a'>" + v64 + "v</parameter>",
      "<parameter name='a'>1<2</parameter>",
      "<parameter name='<parameter name='a'>1</parameter>'>2</parameter>",
      "<parameter name='a'></parameter>",
      "<parameter name=''>1</parameter>",
      "<parameter name='a' '>1</parameter>",
      "<parameter name='a'\t\n>\t1 '\"</parameter>",
      "<<parameter <parameter name='address'>9</parameter><",
      "<parameter name='address'>5</parameter><parameter name='address'>7</parameter>",
  };
  for (const std::string &row : rows)
    for (std::size_t length = 0; length <= row.size(); ++length) {
      // The copy puts the terminator right at the cut. Lengths run from 0 to the full row, so the
      // empty text and the whole one are compared too.
      const std::string text = row.substr(0, length);
      const std::string difference = reference::firstDifference(text.c_str());
      EXPECT_EQ(difference, "")
          << "text: \"" << reference::escaped(text) << '"';
      if (!difference.empty())
        break; // one report per row
    }
}

TEST(SettingsDifferential, MatcherAgreesWithTheFormatOnGeneratedTexts) {
  TextGenerator generator(0x5EED202400000004ull);
  constexpr int kTexts = 60000;
  int failures = 0;
  // How often the texts reached the boundaries: a generator that stopped
  // reaching them would prove nothing.
  int accepted = 0;
  int name64 = 0;
  int value64 = 0;
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.text();
    const std::string difference = reference::firstDifference(text.c_str());
    // Counts each text that differs but reports only the first 20.
    if (!difference.empty() && ++failures <= 20)
      ADD_FAILURE() << difference << "\n  text: \"" << reference::escaped(text)
                    << '"';
    // The loop binds to a member of the temporary result, which keeps that result alive until the
    // loop ends.
    for (const reference::Element &e :
         reference::scanWithFormat(text.c_str()).elements) {
      ++accepted;
      name64 += e.name.size() == 64 ? 1 : 0;
      value64 += e.value.size() == 64 ? 1 : 0;
    }
  }
  EXPECT_EQ(failures, 0) << "texts on which the matcher and the format differ";
  // With 60000 texts this asks for more than 6000 elements, or one in ten texts on average.
  EXPECT_GT(accepted, kTexts / 10);
  EXPECT_GT(name64, 100);
  EXPECT_GT(value64, 100);
}

} // namespace
