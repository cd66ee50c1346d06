// The shared command line: CLI11's set-up, the shared options, and the help
// text laid out from the definitions.
#include "command_line.h"

#include "tool_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace common {
namespace {

constexpr std::size_t kWidth = 80; // columns of the help text

// Options of which at most one may be given (exactly one when required).
struct Group {
  std::vector<const CLI::Option *> options;
  bool required;
};

// What a parser's help shows beyond CLI11's own definitions, and the
// layout of that help: one per program and subcommand.
struct Usage final : CLI::FormatterBase {
  Usage(std::string versionLine, std::string oneLine)
      : version(std::move(versionLine)), summary(std::move(oneLine)) {}
  std::string make_help(const CLI::App *app, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override;

  std::string version;
  std::string summary; // of a subcommand, in its parent's help
  std::vector<std::string> forms;
  std::vector<Group> groups;
};

Usage &usageOf(const CLI::App &app) {
  auto *usage = dynamic_cast<Usage *>(app.get_formatter().get());
  if (usage == nullptr)
    throw std::logic_error(app.get_name() + ": not set up by common::setUp");
  return *usage;
}

// The options that the usage lines and the table list one by one.
std::vector<const CLI::Option *> ownOptions(const CLI::App &app) {
  return app.get_options([&app](const CLI::Option *opt) {
    return opt != app.get_help_ptr() && opt != app.get_version_ptr();
  });
}

std::vector<const CLI::App *> namedSubcommands(const CLI::App &app) {
  return app.get_subcommands(
      [](const CLI::App *sub) { return !sub->get_name().empty(); });
}

// "--address N", "--quiet" for a flag, "HEX..." for words after the options.
std::string synopsis(const CLI::Option &opt) {
  if (opt.get_positional())
    return opt.get_name() + (opt.get_items_expected_max() > 1 ? "..." : "");
  if (opt.get_items_expected_max() == 0)
    return opt.get_name();
  return opt.get_name() + " " + opt.get_type_name();
}

// "ptzhost [OPTIONS] serve": how the app is called, for its usage lines.
std::string path(const CLI::App &app) {
  const CLI::App *parent = app.get_parent();
  if (parent == nullptr)
    return app.get_name();
  return path(*parent) + (ownOptions(*parent).empty() ? " " : " [OPTIONS] ") +
         app.get_name();
}

// "ptzhost serve": who speaks in the app's messages.
std::string commandName(const CLI::App &app) {
  const CLI::App *parent = app.get_parent();
  return parent == nullptr ? app.get_name()
                           : commandName(*parent) + " " + app.get_name();
}

// Appends the pieces, a space between, in lines of at most kWidth columns
// where they fit: the first piece at `column`, continued lines at `indent`.
void layout(std::string &out, const std::vector<std::string> &pieces,
            std::size_t column, std::size_t indent) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && column + 1 + pieces[i].size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (i > 0) {
      out += ' ';
      ++column;
    }
    out += pieces[i];
    column += pieces[i].size();
  }
  out += '\n';
}

// The text's words laid out the same way; each of its lines starts a new
// line of the help, an empty one leaves a blank line.
void wrap(std::string &out, const std::string &text, std::size_t column,
          std::size_t indent) {
  std::istringstream lines(text);
  std::string line;
  for (bool first = true; std::getline(lines, line); first = false) {
    std::istringstream words(line);
    const std::vector<std::string> pieces{
        std::istream_iterator<std::string>(words), {}};
    if (!first && !pieces.empty())
      out.append(indent, ' ');
    layout(out, pieces, first ? column : indent, indent);
  }
}

// "--device PATH | --pty | --listen URL", or "--device PATH, --pty or
// --listen URL": the separator, and the last one.
std::string groupText(const Group &group, const char *separator,
                      const char *last) {
  std::string text;
  for (std::size_t i = 0; i < group.options.size(); ++i) {
    if (i > 0)
      text += i + 1 == group.options.size() ? last : separator;
    text += synopsis(*group.options[i]);
  }
  return text;
}

// The app's own options as the usage line shows them: "[--json]", and a
// group of alternatives as one, where the first of them stands.
std::vector<std::string> synopsisLine(const CLI::App &app) {
  const Usage &usage = usageOf(app);
  std::vector<std::string> pieces{path(app)};
  for (const CLI::Option *opt : ownOptions(app)) {
    const auto group = std::find_if(
        usage.groups.begin(), usage.groups.end(), [opt](const Group &g) {
          return std::find(g.options.begin(), g.options.end(), opt) !=
                 g.options.end();
        });
    if (group == usage.groups.end())
      pieces.push_back(opt->get_required() ? synopsis(*opt)
                                           : "[" + synopsis(*opt) + "]");
    else if (group->options.front() == opt)
      pieces.push_back((group->required ? "(" : "[") +
                       groupText(*group, " | ", " | ") +
                       (group->required ? ")" : "]"));
  }
  return pieces;
}

// One line per subcommand, or the app's own; then its other forms.
std::string usageLines(const CLI::App &app) {
  const std::vector<const CLI::App *> subcommands = namedSubcommands(app);
  std::vector<std::vector<std::string>> lines;
  lines.reserve(subcommands.size() + 1 + usageOf(app).forms.size());
  for (const CLI::App *sub : subcommands)
    lines.push_back(synopsisLine(*sub));
  if (subcommands.empty())
    lines.push_back(synopsisLine(app));
  const std::string head =
      path(app) +
      (subcommands.empty() || ownOptions(app).empty() ? "" : " [OPTIONS]");
  for (const std::string &form : usageOf(app).forms)
    lines.push_back({head, form});
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string lead = i == 0 ? "usage: " : "       ";
    out += lead;
    layout(out, lines[i], lead.size(), lead.size() + lines[i][0].size() + 1);
  }
  return out;
}

struct Row {
  std::string left;
  std::string text;
};

// Two columns, the text wrapped in the second.
std::string table(const std::vector<Row> &rows, std::size_t width) {
  std::string out;
  for (const Row &row : rows) {
    out += "  " + row.left;
    if (row.text.empty()) {
      out += '\n';
      continue;
    }
    out.append(width - row.left.size(), ' ');
    wrap(out, row.text, 2 + width, 2 + width);
  }
  return out;
}

std::string Usage::make_help(const CLI::App *app, std::string /*name*/,
                             CLI::AppFormatMode /*mode*/) const {
  std::vector<Row> commands;
  for (const CLI::App *sub : namedSubcommands(*app))
    commands.push_back({sub->get_name(), usageOf(*sub).summary});
  std::vector<Row> options;
  for (const CLI::Option *opt : ownOptions(*app))
    options.push_back({synopsis(*opt), opt->get_description()});
  options.push_back({app->get_help_ptr()->get_name() + ", " +
                         app->get_version_ptr()->get_name(),
                     ""});
  std::size_t width = 0; // of the first column, the help and version aside
  for (const auto *rows : {&commands, &options})
    for (const Row &row : *rows)
      if (!row.text.empty())
        width = std::max(width, row.left.size() + 2);

  std::string out = usageLines(*app);
  if (!app->get_description().empty()) {
    out += '\n';
    wrap(out, app->get_description(), 0, 0);
  }
  if (!commands.empty())
    out += "\n" + table(commands, width);
  out += "\nOptions:\n" + table(options, width);
  if (!app->get_footer().empty())
    out += "\n" + app->get_footer();
  return out;
}

// The app or the subcommand that was being read.
const CLI::App &innermost(const CLI::App &app) {
  const std::vector<CLI::App *> selected = app.get_subcommands();
  return selected.empty() ? app : innermost(*selected.front());
}

void checkRequired(const CLI::App &app) {
  for (const Group &group : usageOf(app).groups) {
    std::size_t given = 0;
    for (const CLI::Option *opt : group.options)
      given += opt->count();
    if (group.required && given == 0)
      throw CLI::RequiredError("give " + groupText(group, ", ", " or "),
                               CLI::ExitCodes::RequiredError);
  }
  for (const CLI::App *sub : app.get_subcommands())
    checkRequired(*sub);
}

bool readAddress(const std::string &text, std::int32_t &address) {
  return parseInt32(text, address) && isAddress(address);
}

// Whether the app or a subcommand of it has an option named so that takes
// a value.
bool takesValue(const CLI::App &app, const std::string &name) {
  const CLI::Option *opt = app.get_option_no_throw(name);
  if (opt != nullptr && opt->get_items_expected_max() > 0)
    return true;
  const std::vector<const CLI::App *> subcommands = namedSubcommands(app);
  return std::any_of(
      subcommands.begin(), subcommands.end(),
      [&name](const CLI::App *sub) { return takesValue(*sub, name); });
}

// The words for CLI11, last first. CLI11 reads "--name=" as "--name" still
// waiting for its value, so that "--device= stop" would name the device
// "stop": up to "--", such a word becomes "--name" and an empty word.
std::vector<std::string> reversedWords(const CLI::App &app, int argc,
                                       const char *const *argv) {
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    options = options && word != "--";
    const std::size_t equals = word.find('=');
    if (options && word.size() > 3 && word.compare(0, 2, "--") == 0 &&
        equals == word.size() - 1 && takesValue(app, word.substr(0, equals))) {
      words.push_back(word.substr(0, equals));
      words.emplace_back();
      continue;
    }
    words.push_back(word);
  }
  std::reverse(words.begin(), words.end());
  return words;
}

// CLI11 adds each check's own text to the option's type name
// ("S:INT in [1 - 86400]"); the help shows the name alone, and the
// descriptions say the ranges in words.
void hideCheckTexts(CLI::App &app) {
  for (CLI::Option *opt : app.get_options()) {
    for (int i = 0;; ++i) {
      try {
        opt->get_validator(i)->description("");
      } catch (const CLI::OptionNotFound &) {
        break; // CLI11 tells no count of an option's checks
      }
    }
  }
  for (CLI::App *sub : app.get_subcommands({}))
    hideCheckTexts(*sub);
}

} // namespace

void setUp(CLI::App &app, const std::string &versionLine) {
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "print this help");
  app.set_version_flag("--version", versionLine, "print the version");
  app.formatter(std::make_shared<Usage>(versionLine, ""));
}

CLI::App *addSubcommand(CLI::App &parent, const std::string &name,
                        const std::string &summary) {
  CLI::App *sub = parent.add_subcommand(name);
  // CLI11 hands some of the parent's settings down; these are the
  // subcommand's own.
  sub->prefix_command(false);
  sub->footer("");
  const std::string version = usageOf(parent).version;
  sub->set_version_flag("--version", version, "print the version");
  sub->formatter(std::make_shared<Usage>(version, summary));
  return sub;
}

void addUsageForm(CLI::App &app, const std::string &form) {
  usageOf(app).forms.push_back(form);
}

CLI::Option *addAddress(CLI::App &app, std::int32_t &address,
                        const std::string &description,
                        const std::string &name) {
  // Every value given is checked, the last one kept.
  const CLI::Validator check(
      [range = addressRange()](std::string &text) {
        std::int32_t n = 0;
        return readAddress(text, n)
                   ? std::string()
                   : "expects " + range + ", not '" + text + "'";
      },
      "", "address");
  return app
      .add_option_function<std::string>(
          name,
          [&address](const std::string &text) { readAddress(text, address); },
          description)
      ->type_name("N")
      ->check(check);
}

CLI::Option *refuseEmpty(CLI::Option *option, const std::string &what) {
  return option->check(
      [what](const std::string &text) {
        return text.empty() ? "expects a " + what + ", not an empty one"
                            : std::string();
      },
      "", what);
}

CLI::Option *addDevice(CLI::App &app, std::string &device,
                       const std::string &description) {
  return refuseEmpty(
      app.add_option("--device", device, description)->type_name("DEVICE"),
      "device");
}

CLI::Option *addQuiet(CLI::App &app, bool &quiet,
                      const std::string &description) {
  return app.add_flag("--quiet", quiet, description);
}

CLI::Option *addSeconds(CLI::App &app, const std::string &name,
                        std::int32_t &milliseconds,
                        const std::string &description, std::int32_t minMs,
                        std::int32_t maxMs) {
  char shown[96] = "";
  if (milliseconds > 0)
    std::snprintf(shown, sizeof shown, " (default %g)", milliseconds / 1000.0);
  const std::string fallback = shown;
  std::snprintf(shown, sizeof shown, "expects seconds from %g to %g, not '",
                minMs / 1000.0, maxMs / 1000.0);
  return app
      .add_option_function<std::string>(
          name,
          [&milliseconds, minMs, maxMs](const std::string &text) {
            parseSeconds(text, minMs, maxMs, milliseconds);
          },
          description + fallback)
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [minMs, maxMs, refusal = std::string(shown)](std::string &text) {
            std::int32_t ms = 0;
            return parseSeconds(text, minMs, maxMs, ms) ? std::string()
                                                        : refusal + text + "'";
          },
          "", "seconds"));
}

CLI::Option *addConnectTimeout(CLI::App &app, std::int32_t &milliseconds,
                               const std::string &description) {
  return addSeconds(app, "--connect-timeout", milliseconds, description);
}

CLI::Option *
addLine(CLI::App &app, std::string &text,
        const std::function<std::string(const std::string &)> &problem,
        const std::string &description) {
  return app.add_option("--line", text, description)
      ->type_name("SETTINGS")
      ->check(CLI::Validator(
          [problem](std::string &value) { return problem(value); }, "",
          "line settings"));
}

void alternatives(CLI::App &app, CLI::Option *first, CLI::Option *second,
                  bool required) {
  alternatives(app, {first, second}, required);
}

void alternatives(CLI::App &app, const std::vector<CLI::Option *> &options,
                  bool required) {
  for (std::size_t i = 0; i < options.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      options[i]->excludes(options[j]);
  usageOf(app).groups.push_back({{options.begin(), options.end()}, required});
}

std::optional<int> parse(CLI::App &app, int argc, const char *const *argv,
                         std::ostream &out, std::ostream &err) {
  hideCheckTexts(app);
  try {
    std::vector<std::string> words = reversedWords(app, argc, argv);
    app.parse(words);
    checkRequired(app);
    return std::nullopt;
  } catch (const CLI::CallForHelp &) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion &version) {
    out << version.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError &e) {
    const std::string name = commandName(innermost(app));
    err << name << ": " << e.what() << "\n(try " << name << " --help)\n";
    return kExitUsage;
  }
}

} // namespace common
