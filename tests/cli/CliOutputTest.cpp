// The terminal progress bar and the option table behind --help.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "cli/CliOutput.h"

namespace {

// Render takes progress in tenths of a percent, so 500 shows 50.0% and 1000 shows 100.0%. The bar
// is 20 cells wide, so 50% gives 10 '#' and 10 '.'.
TEST(TerminalProgress, BarFitsTheTerminalAndShowsThePercentage) {
  const std::string line = CTerminalProgress::Render("Checking COM3 at 38400 baud, address 5", 500, 80);
  EXPECT_EQ(line, "Checking COM3 at 38400 baud, address 5 [##########..........]  50.0%");
  // At width 40 the whole line is cut to 39 characters. The 38-character label, the 22-character
  // bar and the percentage would be 68 characters, so the label must give way while the bar stays
  // whole.
  const std::string narrow = CTerminalProgress::Render("Checking COM3 at 38400 baud, address 5", 1000, 40);
  EXPECT_EQ(narrow.size(), 39u) << "the last column stays free so the terminal does not wrap";
  EXPECT_NE(narrow.find("[####################] 100.0%"), std::string::npos) << narrow;
  // Progress below 0 is drawn as 0.0%, and progress above 1000 as 100.0%.
  EXPECT_NE(CTerminalProgress::Render("x", -5, 80).find("[....................]   0.0%"), std::string::npos);
  EXPECT_NE(CTerminalProgress::Render("x", 1500, 80).find("100.0%"), std::string::npos);
}

// Reads until read returns 0 or fails. It returns 0 only once every write end is closed, so
// callers must close their write end first or this blocks.
std::string Drain(int fd) {
  std::string text;
  std::array<char, 256> buffer{};
  ssize_t n = 0;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) text.append(buffer.data(), static_cast<size_t>(n));
  return text;
}

TEST(TerminalProgress, RedrawsInPlaceAndWipesTheLineWhenDone) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    // The inner scope destroys progress before the write end is closed, so the wipe done on
    // destruction also reaches the pipe. Passing true makes it draw into a pipe; the next test
    // shows false writes nothing.
    CTerminalProgress progress(pipeEnds[1], true);
    progress.Show("scan", 100);
    progress.Show("scan", 200);
  }
  ::close(pipeEnds[1]);
  const std::string written = Drain(pipeEnds[0]);
  ::close(pipeEnds[0]);
  // rfind with start 0 only matches at the very beginning, so this is a prefix check.
  EXPECT_EQ(written.rfind("\r\x1b[K", 0), 0u) << "every redraw starts at the line's beginning";
  // Progress 200 is 20.0%, right-aligned in six columns with two leading spaces.
  EXPECT_NE(written.find("  20.0%"), std::string::npos) << written;
  EXPECT_EQ(written.substr(written.size() - 4), "\r\x1b[K") << "the bar leaves a clean line";
  EXPECT_EQ(written.find('\n'), std::string::npos) << "a redraw never scrolls";
}

TEST(TerminalProgress, DrawsNothingOffATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    CTerminalProgress progress(pipeEnds[1], false);
    progress.Show("scan", 100);
  }
  ::close(pipeEnds[1]);
  EXPECT_EQ(Drain(pipeEnds[0]), "");
  ::close(pipeEnds[0]);
}

// Options are read only until the first word that is not an option. Everything from "write-string"
// on, including the second "--port x", is handed over unparsed.
TEST(CliOptions, ParsesOptionsThenHandsTheRestToTheCommand) {
  const std::vector<std::string_view> args = {"--simulate", "--port", "3", "--json", "write-string", "Motor.Name",
                                              "--port", "x"};
  CliOptions o;
  ASSERT_TRUE(ParseCliOptions(args, o));
  EXPECT_TRUE(o.simulate);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.port, 3);
  EXPECT_EQ(o.words, (std::vector<std::string>{"write-string", "Motor.Name", "--port", "x"}));
}

TEST(CliOptions, RefusesABadValueOrAnUnknownOption) {
  for (const std::vector<std::string_view>& args : std::vector<std::vector<std::string_view>>{
           {"--port", "3x", "ping"}, {"--baud"}, {"--frobnicate", "ping"}}) {
    CliOptions o;
    EXPECT_FALSE(ParseCliOptions(args, o)) << args.front();
  }
}

TEST(CliOptions, HelpListsEveryOption) {
  const std::string help = CliOptionsHelp();
  // Each flag must open a help line, after a newline and two spaces, and be followed by a space.
  // This rules out a match inside another option's text.
  for (const std::string_view flag : {"--port N", "--port-device N=PATH", "--device PATH", "--baud N", "--address N",
                                      "--retries N", "--data-dir DIR", "--simulate", "--json", "--history FILE"})
    EXPECT_NE(help.find("\n  " + std::string(flag) + " "), std::string::npos) << flag;
}

}  // namespace
