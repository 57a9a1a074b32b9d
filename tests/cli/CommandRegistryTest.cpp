// The command registry: the help texts come from the same tables that dispatch, so they
// cannot name a command that does not exist or miss one that does.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/CommandRegistry.h"

namespace {

// Each group title stands on its own line as "Title:". A command line is two spaces and the name,
// then two spaces when it takes no arguments or one space before its arguments. The position check
// only shows the command comes after its own group's title, not before the next group.
TEST(CommandRegistry, UsageNamesEveryCommandOnceUnderItsGroup) {
  const std::string usage = CliUsageText();
  std::set<std::string_view> names;
  for (const auto& group : CliGroups()) {
    const size_t groupAt = usage.find("\n" + std::string(group.title) + ":\n");
    ASSERT_NE(groupAt, std::string::npos) << group.title;
    for (const auto& command : group.commands) {
      // names spans all groups, so a name repeated in two different groups also fails here.
      EXPECT_TRUE(names.insert(command.name).second) << "two commands named " << command.name;
      const size_t at = usage.find("\n  " + std::string(command.name) + (command.args.empty() ? "  " : " "));
      EXPECT_NE(at, std::string::npos) << command.name;
      EXPECT_GT(at, groupAt) << command.name << " is listed before its group " << group.title;
    }
  }
  // This fixed list catches a command dropped from the tables, which the loop above could not
  // notice.
  for (const std::string_view name : {"ping", "read", "write", "describe", "read-string", "write-string", "list",
                                      "status", "enable", "disable", "reset-faults", "watch", "get-task", "set-task",
                                      "ports", "scan", "decode", "help"})
    EXPECT_TRUE(names.contains(name)) << name;
}

TEST(CommandRegistry, CommandHelpShowsUsageSummaryAndDetails) {
  const CliCommand* setTask = FindCliCommand("set-task");
  ASSERT_NE(setTask, nullptr);
  const std::string help = CliCommandHelp(*setTask);
  // The usage line comes first and carries the command's argument text from the registry.
  EXPECT_EQ(help.rfind("usage: z520ctl [OPTIONS] set-task N FIELD=VALUE...\n", 0), 0u) << help;
  EXPECT_NE(help.find(setTask->summary), std::string::npos) << help;
  EXPECT_NE(help.find(setTask->details), std::string::npos) << help;
  // Commands that reach a drive get the connection options in their help. decode gets none.
  EXPECT_NE(help.find("--simulate"), std::string::npos) << "a drive command says how to reach the drive";
  const CliCommand* decode = FindCliCommand("decode");
  ASSERT_NE(decode, nullptr);
  EXPECT_EQ(CliCommandHelp(*decode).find("--simulate"), std::string::npos) << "decode needs no drive";
  EXPECT_EQ(FindCliCommand("frobnicate"), nullptr);
}

// Each group has at least one command, and each command has a handler and a summary. The
// kLocksPerPoll bit is allowed only together with kNeedsDrive.
TEST(CommandRegistry, EveryCommandIsComplete) {
  for (const auto& group : CliGroups()) {
    EXPECT_FALSE(group.commands.empty()) << group.title;
    for (const auto& command : group.commands) {
      EXPECT_NE(command.handler, nullptr) << command.name;
      EXPECT_FALSE(command.summary.empty()) << command.name;
      const bool locksPerPoll = (command.bits & kLocksPerPoll) != 0;
      const bool needsDrive = (command.bits & kNeedsDrive) != 0;
      EXPECT_TRUE(!locksPerPoll || needsDrive) << command.name << " locks per poll without a drive";
    }
  }
}

struct NearCase {
  const char* typed;
  // The expected names are only compared with the front of the result, so further suggestions
  // after them are allowed.
  std::vector<std::string_view> first;  // the best suggestions, in order
};

class NearNames : public testing::TestWithParam<NearCase> {};

TEST_P(NearNames, SuggestsTheCloseCommands) {
  const auto near = NearCliCommandNames(GetParam().typed);
  // The size check comes first so that indexing near cannot run past its end.
  ASSERT_GE(near.size(), GetParam().first.size());
  for (size_t i = 0; i < GetParam().first.size(); ++i) EXPECT_EQ(near[i], GetParam().first[i]) << i;
}

const NearCase kNearCases[] = {
    {"raed", {"read"}},
    {"wach", {"watch"}},
    {"get-tsak", {"get-task"}},
    {"reset", {"reset-faults"}},
    {"enabel", {"enable"}},
};

// gtest test names allow only letters, digits and underscores, so each typed word becomes the name
// with its '-' removed, for example "get-tsak" becomes "gettsak".
INSTANTIATE_TEST_SUITE_P(Typos, NearNames, testing::ValuesIn(kNearCases),
                         [](const testing::TestParamInfo<NearCase>& info) {
                           std::string name = info.param.typed;
                           std::erase(name, '-');
                           return name;
                         });

TEST(CommandRegistry, NoSuggestionForSomethingElseEntirely) {
  EXPECT_TRUE(NearCliCommandNames("frobnicate").empty());
  // The message adds a "did you mean" only when a near name exists, and names the first
  // suggestion.
  EXPECT_EQ(UnknownCommandMessage("frobnicate"), "unknown command 'frobnicate' (see --help)");
  EXPECT_EQ(UnknownCommandMessage("raed"), "unknown command 'raed'; did you mean 'read'? (see --help)");
}

}  // namespace
