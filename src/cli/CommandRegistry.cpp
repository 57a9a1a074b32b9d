/*
 * Collects every command group's table by calling the functions in kGroups once, and serves the
 * cached groups to lookup, the --help listing, `help COMMAND` and typo suggestions. CliGroups
 * builds the cache on its first call. FindCliCommand, CliUsageText and NearCliCommandNames all
 * walk it in kGroups order, so the first group holding a name wins and the listing follows that
 * order. The help command is its own group: with no word it prints the whole listing, with one it
 * prints that command's help, and for an unknown name it reports up to three near names with the
 * usage status.
 */
#include "cli/CommandRegistry.h"

#include <algorithm>
#include <cstdio>

// The groups in the order --help lists them: a new group declares its function here and adds
// it to kGroups, one line each.
CliGroup ParameterCommands();
CliGroup StatusCommands();
CliGroup MotionTaskCommands();
CliGroup PortCommands();
CliGroup OperationsCommands();
CliGroup DecodeCommands();
CliGroup ScopeCommands();
CliGroup FileCommands();
CliGroup DiagnosticsCommands();
CliGroup ConfigCommands();
CliGroup OfflineCommands();
CliGroup HelpCommands();

namespace {

// Function pointers rather than the groups themselves, so a group's table is fetched only when
// CliGroups first runs; the listing follows this array, not the order of the declarations above
// (FileCommands comes before DecodeCommands here).
constexpr CliGroup (*kGroups[])() = {
    ParameterCommands,
    StatusCommands,
    MotionTaskCommands,
    PortCommands,
    OperationsCommands,
    FileCommands,
    DecodeCommands,
    ScopeCommands,
    DiagnosticsCommands,
    ConfigCommands,
    OfflineCommands,
    HelpCommands,  // stays last
};

// Width of the usage column in the listing; a usage of 30 characters or more pushes its summary
// onto the next line.
constexpr size_t kCommandColumn = 30;
constexpr std::string_view kExitStatusText =
    "exit status: 0 success, 1 the drive refused or did not answer, 2 usage, 3 port problem\n";

// An empty args gives the name alone, so "help" with "[COMMAND]" gives "help [COMMAND]".
std::string UsageLine(const CliCommand& c) {
  return std::string(c.name) + (c.args.empty() ? "" : " " + std::string(c.args));
}

// Each line of `text` after the first starts with `indent`.
std::string Indented(std::string_view text, std::string_view indent) {
  std::string result;
  // The indent is added after every newline, so a text that ends in '\n' also ends with the
  // indent.
  for (const char ch : text) {
    result += ch;
    if (ch == '\n') result += indent;
  }
  return result;
}

// "  name args                     summary", the summary on its own line when the usage is long.
std::string ListingEntry(const CliCommand& c) {
  // Two spaces for the entry's lead plus the column, so continued summary lines start under the
  // first one.
  const std::string indent(2 + kCommandColumn, ' ');
  std::string left = UsageLine(c);
  std::string entry = "  " + left;
  // For example "help [COMMAND]" is 14 characters and gets 16 spaces, so its summary starts at
  // column 32; a usage of exactly 30 takes the else branch, since no space would be left to
  // separate it.
  if (left.size() < kCommandColumn)
    entry += std::string(kCommandColumn - left.size(), ' ');
  else
    entry += "\n" + indent;
  return entry + Indented(c.summary, indent) + "\n";
}

// Levenshtein distance kept in one row: before row[j] is overwritten, diagonal holds the previous
// row's value at j-1. For example "hlep" against "help" gives 2, two substitutions.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three candidates are a deletion, an insertion, and a substitution (or a free match).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

int HelpCommand(CCliContext&, CliArgs args);

}  // namespace

CliGroup HelpCommands() {
  static constexpr CliCommand kCommands[] = {
      {"help", "[COMMAND]", "this text, or one command's usage and help", "", HelpCommand, 0, kNoDrive},
  };
  return {"help", kCommands};
}

// The static is built once on the first call, and later calls return the same vector, so spans and
// command pointers stay valid for the rest of the program.
std::span<const CliGroup> CliGroups() {
  static const std::vector<CliGroup> groups = [] {
    std::vector<CliGroup> all;
    for (const auto group : kGroups) all.push_back(group());
    return all;
  }();
  return groups;
}

// Linear search in kGroups order; a name that appears in two groups finds the first one.
const CliCommand* FindCliCommand(std::string_view name) {
  for (const auto& group : CliGroups())
    for (const auto& command : group.commands)
      if (command.name == name) return &command;
  return nullptr;
}

std::string CliUsageText() {
  std::string text =
      "usage: z520ctl [OPTIONS] COMMAND [ARGS...]\n"
      "       z520ctl help COMMAND\n"
      "\n" +
      CliOptionsHelp();
  for (const auto& group : CliGroups()) {
    text += "\n" + std::string(group.title) + ":\n";
    for (const auto& command : group.commands) text += ListingEntry(command);
  }
  return text + "\n" + std::string(kExitStatusText);
}

std::string CliCommandHelp(const CliCommand& c) {
  std::string text = "usage: z520ctl [OPTIONS] " + UsageLine(c) + "\n\n" + std::string(c.summary) + "\n";
  if (!c.details.empty()) text += "\n" + std::string(c.details) + "\n";
  if ((c.bits & kNeedsDrive) != 0)
    text += "\nTalks to the drive given by --port, --device or --simulate (see --help).\n";
  return text;
}

std::vector<std::string_view> NearCliCommandNames(std::string_view name) {
  struct Near {
    size_t distance;
    std::string_view name;
  };
  std::vector<Near> near;
  // Names of up to three characters allow one edit and longer names two; any typed text of at
  // least two characters that starts a command name also counts, with distance 0. For example "co"
  // lists every command starting with "co".
  const size_t allowed = name.size() <= 3 ? 1 : 2;
  for (const auto& group : CliGroups()) {
    for (const auto& command : group.commands) {
      const size_t distance = EditDistance(name, command.name);
      const bool prefix = name.size() >= 2 && command.name.starts_with(name);
      if (distance <= allowed || prefix) near.push_back({prefix ? 0 : distance, command.name});
    }
  }
  // stable_sort keeps the listing order among equal distances, so prefix matches come first, then
  // one-edit names, then two-edit names.
  std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
  std::vector<std::string_view> names;
  for (const auto& n : near) names.push_back(n.name);
  return names;
}

std::string UnknownCommandMessage(std::string_view name) {
  constexpr size_t kMostSuggestions = 3;
  std::string message = "unknown command '" + std::string(name) + "'";
  const auto near = NearCliCommandNames(name);
  // Two near names give "; did you mean 'a' or 'b'?"; any beyond the third are dropped.
  for (size_t i = 0; i < near.size() && i < kMostSuggestions; ++i)
    message += (i == 0 ? "; did you mean '" : "' or '") + std::string(near[i]);
  if (!near.empty()) message += "'?";
  return message + " (see --help)";
}

namespace {

// Only the first word is looked up; any further words are ignored.
int HelpCommand(CCliContext&, CliArgs args) {
  if (args.empty()) {
    std::fputs(CliUsageText().c_str(), stdout);
    return kExitOk;
  }
  const CliCommand* command = FindCliCommand(args[0]);
  if (command == nullptr) {
    CliFail(UnknownCommandMessage(args[0]));
    return kExitUsage;
  }
  std::fputs(CliCommandHelp(*command).c_str(), stdout);
  return kExitOk;
}

}  // namespace
