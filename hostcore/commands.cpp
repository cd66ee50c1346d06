// Parsing and checking the bench host's commands.
#include "commands.h"

#include <cctype>
#include <climits>
#include <sstream>
#include <string_view>

namespace hostcore {
namespace {

// The kind picks the check that fill makes: Int takes any 32-bit number, NonNegative and Address
// narrow it, and Button is kept as text.
enum class Arg { Int, NonNegative, Address, Button };

// One row describes a command to both parsers, the messages and the help. The count may be 3 at
// most, as fill has three number slots, and a Button row can hold only one argument, since each
// would overwrite the same id.
struct Syntax {
  const char *name;
  Op op;
  int count;
  Arg arg; // the kind of every argument
  const char *usage;
  const char *does;
};

// A new command needs its row here and, if it sends anything, a case in intentOf: an Op without
// one drops out of that switch and becomes a stop.
constexpr Syntax kSyntax[] = {
    {"move", Op::Move, 3, Arg::Int, "move PAN TILT ZOOM",
     "continuous motion: pan > 0 right, tilt > 0 up, zoom > 0 tele; 0 0 0 stops"},
    {"stop", Op::Stop, 0, Arg::Int, "stop", "the all-stop frame"},
    {"focus", Op::Focus, 1, Arg::Int, "focus N", "N < 0 far, > 0 near, 0 stop"},
    {"iris", Op::Iris, 1, Arg::Int, "iris N", "N < 0 open, > 0 close, 0 stop"},
    {"goto", Op::Goto, 1, Arg::Int, "goto N", "go to preset N"},
    {"set", Op::Set, 1, Arg::Int, "set N", "store the position as preset N"},
    {"exec", Op::Exec, 2, Arg::Int, "exec CMD VALUE",
     "zevdll_execute as it stands: the raw path, nothing checked"},
    {"press", Op::Press, 1, Arg::Button, "press ID", "press a button"},
    {"release", Op::Release, 1, Arg::Button, "release ID", "release a button"},
    {"tap", Op::Tap, 1, Arg::Button, "tap ID", "press, then release"},
    {"wait", Op::Wait, 1, Arg::NonNegative, "wait MS", "wait MS milliseconds"},
    {"camera", Op::Camera, 1, Arg::Address, "camera N",
     "switch to the camera at address N on the same line"},
};

const Syntax *findSyntax(const std::string &name) {
  for (const Syntax &s : kSyntax)
    if (name == s.name)
      return &s;
  return nullptr;
}

// Fills the command from its arguments; false with the message otherwise.
bool fill(const Syntax &s, const std::vector<std::string> &args, Command &c,
          std::string &error) {
  c.op = s.op;
  // Numbers go to the slots by position: "move 10 -5 0" gives a 10, b -5 and c 0. Slots the
  // command doesn't use stay 0.
  std::int32_t *numbers[] = {&c.a, &c.b, &c.c};
  // Relies on args holding at least s.count words, which both parsers check before they call
  // build.
  for (int i = 0; i < s.count; ++i) {
    const std::string &text = args[static_cast<std::size_t>(i)];
    if (s.arg == Arg::Button) {
      // Taken as it stands here; check looks it up among the driver's buttons afterwards.
      c.id = text;
      continue;
    }
    std::int32_t value = 0;
    if (!parseInt32(text, value)) {
      error = "bad number '" + text + "' for " + s.name +
              " (usage: " + s.usage + ")";
      return false;
    }
    if (s.arg == Arg::NonNegative && value < 0) {
      error = std::string(s.name) + " needs a number of 0 or more, not " + text;
      return false;
    }
    if (s.arg == Arg::Address && (value < kMinAddress || value > kMaxAddress)) {
      error = "address " + text + " is outside " + std::to_string(kMinAddress) +
              ".." + std::to_string(kMaxAddress);
      return false;
    }
    *numbers[i] = value;
  }
  return true;
}

// What only the capabilities can tell; false with the message.
bool check(const Command &c, const Capabilities &caps, std::string &error) {
  // Only buttons and presets depend on the driver. The rest, exec among them, pass with no further
  // check.
  switch (c.op) {
  case Op::Press:
  case Op::Release:
  case Op::Tap:
    if (caps.button(c.id) == nullptr) {
      error = "the driver declares no button '" + c.id + "'";
      return false;
    }
    break;
  case Op::Goto:
  case Op::Set:
    // Both ends belong to the range: with 1-64, presets 1 and 64 pass and 65 is refused.
    if (c.a < caps.presetMin || c.a > caps.presetMax) {
      error =
          "preset " + std::to_string(c.a) + " is outside the driver's range " +
          std::to_string(caps.presetMin) + "-" + std::to_string(caps.presetMax);
      return false;
    }
    break;
  default:
    break;
  }
  return true;
}

// The command from its syntax and arguments, or the message.
bool build(const Syntax &s, const std::vector<std::string> &args,
           const Capabilities &caps, const std::string &where,
           std::vector<Command> &commands, std::vector<std::string> &errors) {
  Command c;
  c.where = where;
  std::string error;
  // The order matters: check reads the values fill has stored, so it runs only once fill has
  // succeeded. A command that fails either is reported and not added to the list.
  if (!fill(s, args, c, error) || !check(c, caps, error)) {
    errors.push_back(where + ": " + error);
    return false;
  }
  commands.push_back(c);
  return true;
}

// Takes the next line off the text: lines end in LF, CRLF or a CR alone,
// as editors on any system write them.
std::string takeLine(std::string_view &text) {
  const std::size_t end = text.find_first_of("\r\n");
  std::string line(text.substr(0, end));
  // The last line may lack an ending. Otherwise CRLF is taken off as one: from "a\r\nb" three
  // characters go and "b" is left. Taken as two endings, it would add an empty line and put the
  // line numbers out.
  if (end == std::string_view::npos)
    text = {};
  else
    text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
  return line;
}

std::string unknown(const std::string &word) {
  return "unknown command '" + word + "'";
}

} // namespace

const char *commandName(Op op) {
  for (const Syntax &s : kSyntax)
    if (s.op == op)
      return s.name;
  return "?";
}

std::string commandSummary() {
  std::string out;
  for (const Syntax &s : kSyntax) {
    std::string usage = s.usage;
    // Pads the usage to a fixed column. The longest, "move PAN TILT ZOOM", has 18 characters; one
    // above 20 would be cut.
    usage.resize(20, ' ');
    out += "  " + usage + s.does + "\n";
  }
  return out;
}

std::vector<Command> parseArguments(const std::vector<std::string> &words,
                                    const Capabilities &caps,
                                    std::vector<std::string> &errors) {
  std::vector<Command> commands;
  std::size_t at = 0;
  while (at < words.size()) {
    // Counted from 1 over all words, not over commands: in "goto 5 stop" the stop is argument 3.
    const std::string where = "argument " + std::to_string(at + 1);
    const Syntax *s = findSyntax(words[at]);
    if (s == nullptr) {
      errors.push_back(where + ": " + unknown(words[at]));
      // How many arguments an unknown word has can't be told, so there is no knowing where the
      // next command starts, and parsing ends here. Commands already read are still returned, so
      // the caller must look at errors before using them.
      return commands;
    }
    const auto count = static_cast<std::size_t>(s->count);
    if (words.size() - at - 1 < count) {
      errors.push_back(where + ": " + s->name + " needs " +
                       std::to_string(count) +
                       " argument(s) (usage: " + s->usage + ")");
      return commands;
    }
    const std::vector<std::string> args(
        words.begin() + static_cast<std::ptrdiff_t>(at + 1),
        words.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
    // The result is not needed: a refused command has added its error, and its word count is
    // known, so parsing goes on with the next one and can report further errors.
    build(*s, args, caps, where, commands, errors);
    at += 1 + count;
  }
  return commands;
}

std::vector<Command> parseScript(const std::string &text,
                                 const std::string &name,
                                 const Capabilities &caps,
                                 std::vector<std::string> &errors) {
  std::vector<Command> commands;
  std::string_view rest = text;
  // A byte-order mark, as some editors write one, is not part of the text.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    rest.remove_prefix(kByteOrderMark.size());
  // Counts each line taken, blank and comment lines included, so that the number matches what an
  // editor shows.
  for (int number = 1; !rest.empty(); ++number) {
    std::string line = takeLine(rest);
    const std::size_t hash = line.find('#');
    // A '#' starts a comment even inside a word: "goto 5#home" is read as "goto 5".
    if (hash != std::string::npos)
      line.resize(hash);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
      words.push_back(w);
    if (words.empty())
      continue;
    const std::string where = name + ":" + std::to_string(number);
    const Syntax *s = findSyntax(words[0]);
    if (s == nullptr) {
      errors.push_back(where + ": " + unknown(words[0]));
      // Unlike in parseArguments, the line's end shows where the next command starts, so one bad
      // line doesn't hide errors in those after it.
      continue;
    }
    // The count must match exactly, as a line holds one command; extra words are an error, not the
    // start of another.
    if (words.size() - 1 != static_cast<std::size_t>(s->count)) {
      errors.push_back(where + ": " + s->name + " takes " +
                       std::to_string(s->count) + " argument(s), not " +
                       std::to_string(words.size() - 1) +
                       " (usage: " + s->usage + ")");
      continue;
    }
    build(*s, {words.begin() + 1, words.end()}, caps, where, commands, errors);
  }
  return commands;
}

namespace {

common::Intent intentOf(const Command &c) {
  using namespace common;
  switch (c.op) {
  case Op::Move:
    return MoveIntent{{c.a, c.b, c.c}, {true, true}};
  case Op::Focus:
  case Op::Iris:
    return LensIntent{c.op == Op::Focus ? Lens::Focus : Lens::Iris, c.a};
  case Op::Goto:
  case Op::Set:
    return PresetIntent{c.op == Op::Set, c.a};
  case Op::Exec:
    return CommandIntent{c.a, c.b};
  case Op::Press:
  case Op::Release:
  case Op::Tap:
    // A tap yields its press here; requestsOf adds the release.
    return ButtonIntent{c.id, c.op != Op::Release};
  case Op::Stop:
  case Op::Wait:
  case Op::Camera:
    break;
  }
  return StopIntent{};
}

} // namespace

std::vector<common::Request> requestsOf(const Command &command) {
  // These two send nothing. They must leave before intentOf, which would turn them into a stop.
  if (command.op == Op::Wait || command.op == Op::Camera)
    return {};
  common::Request request;
  request.intent = intentOf(command);
  request.lease = std::chrono::milliseconds(0);
  request.source = {"script", {}, command.where};
  // The list holds a copy, so the same request can be given a new intent below and added again,
  // with the release keeping the press's lease and source.
  std::vector<common::Request> requests{request};
  if (command.op == Op::Tap) {
    request.intent = common::ButtonIntent{command.id, false};
    requests.push_back(std::move(request));
  }
  return requests;
}

} // namespace hostcore
