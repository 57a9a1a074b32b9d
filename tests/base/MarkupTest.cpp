#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Markup.h"
#include "base/SettingsValues.h"

// Readable failures: "[bold sub red 'rms']".
static void PrintTo(const MarkupRun& run, std::ostream* os) {
  const MarkupStyle& s = run.style;
  *os << '[' << (s.bold ? "bold " : "") << (s.italic ? "italic " : "") << (s.subscript ? "sub " : "")
      << (s.superscript ? "sup " : "");
  if (s.hasColour) *os << "colour=" << std::hex << s.colour << std::dec << ' ';
  if (run.lineBreak) *os << "break ";
  if (run.symbol != MarkupSymbol::None) *os << "symbol=" << static_cast<int>(run.symbol) << ' ';
  *os << '\'' << run.text << "' x=" << run.x << ']';
}

namespace {

using settings_value::MakeColour;

constexpr std::uint32_t kRed = MakeColour(255, 0, 0);
constexpr std::uint32_t kBlue = MakeColour(0, 0, 255);

constexpr MarkupStyle kPlain{};
constexpr MarkupStyle kBold{.bold = true};
constexpr MarkupStyle kSub{.subscript = true};
constexpr MarkupStyle kSup{.superscript = true};
constexpr MarkupStyle kRedBold{.bold = true, .hasColour = true, .colour = kRed};

MarkupRun Text(std::string text, MarkupStyle style = kPlain) { return {.style = style, .text = std::move(text)}; }
MarkupRun Symbol(MarkupSymbol symbol, MarkupStyle style = kPlain) {
  return {.style = style, .text = {}, .symbol = symbol};
}
MarkupRun Break(MarkupStyle style = kPlain) {
  return {.style = style, .text = {}, .symbol = MarkupSymbol::None, .lineBreak = true};
}

// Empty runs are bookkeeping of the parser; what counts is what gets drawn.
std::vector<MarkupRun> Drawn(std::string_view markup) {
  std::vector<MarkupRun> runs = ParseMarkup(markup);
  std::erase_if(runs, [](const MarkupRun& run) { return run.IsEmpty(); });
  return runs;
}

struct ParseCase {
  std::string markup;
  std::vector<MarkupRun> expected;
};

void ExpectParses(std::span<const ParseCase> cases) {
  for (const ParseCase& c : cases) EXPECT_EQ(Drawn(c.markup), c.expected) << "markup: " << c.markup;
}

// --- Parsing -----------------------------------------------------------------------------------

TEST(ParseMarkup, DrawsTheTextsOfTheProgram) {
  const ParseCase cases[] = {
      {"V_{rms}/V", {Text("V"), Text("rms", kSub), Text("/V")}},
      {"A^{2}/V", {Text("A"), Text("2", kSup), Text("/V")}},
      {"$Red{$B{Conflict}}", {Text("Conflict", kRedBold)}},
      {"$B{$Red{Important: Drive must be coldstarted}}", {Text("Important: Drive must be coldstarted", kRedBold)}},
      {"$Blue{$B{%d}}", {Text("%d", {.bold = true, .hasColour = true, .colour = kBlue})}},
      {"50&degrees;", {Text("50"), Symbol(MarkupSymbol::Degrees)}},
      {"1&dot;5 k&Omega; ok",
       {Text("1"), Symbol(MarkupSymbol::Dot), Text("5 k"), Symbol(MarkupSymbol::Omega), Text(" ok")}},
      {"\\$5", {Text("$5")}},
      {"Line 1\nLine 2", {Text("Line 1"), Break(), Text("Line 2")}},
      {"\n\n", {Break(), Break()}},
      {"plain text", {Text("plain text")}},
      {"", {}},
  };
  ExpectParses(cases);
}

TEST(ParseMarkup, StylesCombineThroughNesting) {
  const ParseCase cases[] = {
      {"$B{x}", {Text("x", kBold)}},
      {"$I{x}", {Text("x", {.italic = true})}},
      {"$Red{x}", {Text("x", {.hasColour = true, .colour = kRed})}},
      {"$DarkRed{x}", {Text("x", {.hasColour = true, .colour = MakeColour(198, 0, 0)})}},
      {"$Blue{x}", {Text("x", {.hasColour = true, .colour = kBlue})}},
      {"$Green{x}", {Text("x", {.hasColour = true, .colour = MakeColour(0, 255, 0)})}},
      {"$B{$I{x}}", {Text("x", {.bold = true, .italic = true})}},
      {"$Red{$Blue{x}}", {Text("x", {.hasColour = true, .colour = kBlue})}},
      {"$B{x_{i}}", {Text("x", kBold), Text("i", {.bold = true, .subscript = true})}},
      {"$Red{&Omega;}", {Symbol(MarkupSymbol::Omega, {.hasColour = true, .colour = kRed})}},
      {"$B{a\nb}", {Text("a", kBold), Break(kBold), Text("b", kBold)}},
      // Any other name takes bold and italic away but keeps the colour.
      {"$Red{$B{$I{$Normal{x}}}}", {Text("x", {.hasColour = true, .colour = kRed})}},
      // Names are exact: case, blanks and the empty name are other names.
      {"$b{x}", {Text("x")}},
      {"$B {x}", {Text("x")}},
      {"${x}", {Text("x")}},
      // The name runs to the next opening brace, whatever lies between.
      {"$B x {y}", {Text("y")}},
  };
  ExpectParses(cases);
}

// Text after an inner closing brace is plain even inside an outer construct; no text of
// the program puts anything there.
TEST(ParseMarkup, TextAfterAnInnerClosingBraceIsPlain) {
  const ParseCase cases[] = {
      {"$B{bold $Red{red} more}", {Text("bold ", kBold), Text("red", kRedBold), Text(" more")}},
      {"V_{rms}/V", {Text("V"), Text("rms", kSub), Text("/V")}},
  };
  ExpectParses(cases);
}

// A construct that closed before drawing anything must not hand its style on.
TEST(ParseMarkup, EmptyConstructLeavesNoStyleBehind) {
  const ParseCase cases[] = {
      {"$B{}after", {Text("after")}},
      {"x_{}y", {Text("x"), Text("y")}},
      {"$Red{&bogus;}z", {Text("z")}},
  };
  ExpectParses(cases);
}

TEST(ParseMarkup, UnknownEntityDrawsNothing) {
  const ParseCase cases[] = {
      {"&bogus;", {}},
      {"a&bogus;b", {Text("ab")}},
      {"&omega;", {}},
      {"&;", {}},
  };
  ExpectParses(cases);
}

TEST(ParseMarkup, BackslashAndLoneMarkCharactersAreLiteral) {
  const ParseCase cases[] = {
      {"\\$B{x\\}", {Text("$B{x}")}},
      {"\\_{x\\}", {Text("_{x}")}},
      {"\\&Omega;", {Text("&Omega;")}},
      {"\\\\", {Text("\\")}},
      {"a_b^c{d", {Text("a_b^c{d")}},
  };
  ExpectParses(cases);
}

TEST(ParseMarkup, MalformedTextStaysWithinTheTextAndTheStyleStack) {
  const ParseCase cases[] = {
      {"}}}abc", {Text("abc")}},
      {"abc}}}", {Text("abc")}},
      // Stray braces must leave the base style in place for what follows.
      {"x}}$B{y}", {Text("x"), Text("y", kBold)}},
      {"$B{open", {Text("open", kBold)}},
      {"$B{$I{x", {Text("x", {.bold = true, .italic = true})}},
      {"_{", {}},
      {"^{", {}},
      // Unfinished constructs at the end are taken literally.
      {"abc\\", {Text("abc\\")}},
      {"$Red", {Text("$Red")}},
      {"$", {Text("$")}},
      {"&Omega", {Text("&Omega")}},
      {"&", {Text("&")}},
      {"&Omega x;", {Text("&Omega x;")}},
      {"_", {Text("_")}},
      {"^", {Text("^")}},
  };
  ExpectParses(cases);
}

TEST(ParseMarkup, TenThousandBracesNeedNoRecursion) {
  constexpr int kCount = 10'000;
  auto repeat = [](std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  const ParseCase cases[] = {
      {repeat("$B{", kCount) + "x" + repeat("}", kCount), {Text("x", kBold)}},
      {repeat("_{", kCount) + "x", {Text("x", kSub)}},
      {repeat("}", kCount), {}},
      {repeat("$B{", kCount) + repeat("}", 2 * kCount) + "$I{y}", {Text("y", {.italic = true})}},
      {repeat("{", kCount), {Text(repeat("{", kCount))}},
      {repeat("$", kCount), {Text(repeat("$", kCount))}},
      {repeat("&x", kCount), {Text(repeat("&x", kCount))}},
  };
  ExpectParses(cases);
}

TEST(ParseMarkup, RunsAreNotPlacedUntilLaidOut) {
  for (const MarkupRun& run : ParseMarkup("V_{rms}/V\n50&degrees;")) EXPECT_EQ(run.x, -1);
}

TEST(MarkupPlainText, SpellsSymbolsAsUtf8) {
  EXPECT_EQ(MarkupPlainText(ParseMarkup("50&degrees;C, 4 k&Omega;\n1&dot;2")),
            "50\xC2\xB0"
            "C, 4 k\xCE\xA9\n1\xC2\xB7"
            "2");
  EXPECT_EQ(MarkupSymbolCharacter(MarkupSymbol::Omega), U'\u03A9');
  EXPECT_EQ(MarkupSymbolCharacter(MarkupSymbol::Dot), U'\u00B7');
  EXPECT_EQ(MarkupSymbolCharacter(MarkupSymbol::Degrees), U'\u00B0');
  EXPECT_EQ(MarkupSymbolCharacter(MarkupSymbol::None), U'\0');
}

// --- Layout ------------------------------------------------------------------------------------

// A fake font: normal letters 10 wide, bold 12, subscripts and superscripts 6; line heights
// 20, 24 (bold) and 16 (shifted).
std::vector<MarkupRunMetrics> FakeMetrics(std::span<const MarkupRun> runs) {
  std::vector<MarkupRunMetrics> metrics;
  for (const MarkupRun& run : runs) {
    const bool shifted = run.style.IsRaisedOrLowered();
    const int charWidth = shifted ? 6 : run.style.bold ? 12 : 10;
    const int chars = run.symbol != MarkupSymbol::None ? 1 : static_cast<int>(run.text.size());
    metrics.push_back({.width = chars * charWidth,
                       .averageCharWidth = charWidth,
                       .lineHeight = shifted ? 16 : run.style.bold ? 24 : 20});
  }
  return metrics;
}

// The positions of the runs that draw something or break a line.
std::vector<int> LaidOutPositions(std::string_view markup, int availableWidth, MarkupAlignment alignment,
                                  int* widest = nullptr) {
  std::vector<MarkupRun> runs = ParseMarkup(markup);
  const std::vector<MarkupRunMetrics> metrics = FakeMetrics(runs);
  const int width = LayoutMarkupLines(runs, metrics, availableWidth, alignment);
  EXPECT_EQ(MarkupTextWidth(runs, metrics), width) << markup;
  if (widest) *widest = width;
  std::vector<int> positions;
  for (const MarkupRun& run : runs)
    if (!run.IsEmpty()) positions.push_back(run.x);
  return positions;
}

TEST(LayoutMarkupLines, PlacesRunsByAlignment) {
  // "V" 10 wide plus half of the subscript's average width (3), "rms" 18, "/V" 20: 51 in all.
  const struct {
    MarkupAlignment alignment;
    std::vector<int> positions;
  } cases[] = {
      {MarkupAlignment::Left, {0, 13, 31}},
      {MarkupAlignment::Right, {49, 62, 80}},
      {MarkupAlignment::Centre, {24, 37, 55}},
  };
  for (const auto& c : cases) {
    int widest = 0;
    EXPECT_EQ(LaidOutPositions("V_{rms}/V", 100, c.alignment, &widest), c.positions);
    EXPECT_EQ(widest, 51);
  }
}

TEST(LayoutMarkupLines, AlignsEveryLineOnItsOwn) {
  int widest = 0;
  // "ab" 20 and its break end at 100; "cdef" 40 starts at 60.
  EXPECT_EQ(LaidOutPositions("ab\ncdef", 100, MarkupAlignment::Right, &widest), (std::vector<int>{80, 100, 60}));
  EXPECT_EQ(widest, 40);
  EXPECT_EQ(LaidOutPositions("ab\ncdef", 100, MarkupAlignment::Centre), (std::vector<int>{40, 60, 30}));
}

TEST(LayoutMarkupLines, SuperscriptGapIsItsOwnHalfAverageWidth) {
  // "$B{A}" 12 plus half of 6; "2" 6; "/V" 20.
  EXPECT_EQ(LaidOutPositions("$B{A}^{2}/V", 0, MarkupAlignment::Left), (std::vector<int>{0, 15, 21}));
}

// The gap belongs to the run before on the same line: nothing before a line's first run,
// and nothing added to the line above.
TEST(LayoutMarkupLines, GapDoesNotCrossTheLineStart) {
  EXPECT_EQ(LaidOutPositions("_{x}y", 0, MarkupAlignment::Left), (std::vector<int>{0, 6}));
  int widest = 0;
  EXPECT_EQ(LaidOutPositions("abc\n_{x}", 30, MarkupAlignment::Right, &widest), (std::vector<int>{0, 30, 24}));
  EXPECT_EQ(widest, 30);
}

TEST(LayoutMarkupLines, LineWiderThanTheSpaceStartsBeforeIt) {
  EXPECT_EQ(LaidOutPositions("abcdef", 40, MarkupAlignment::Right), (std::vector<int>{-20}));
  EXPECT_EQ(LaidOutPositions("abcdef", 40, MarkupAlignment::Centre), (std::vector<int>{-10}));
}

TEST(LayoutMarkupLines, MissingMetricsCountAsZero) {
  std::vector<MarkupRun> runs = ParseMarkup("a_{b}c\nd");
  EXPECT_EQ(LayoutMarkupLines(runs, {}, 10, MarkupAlignment::Right), 0);
  for (const MarkupRun& run : runs) EXPECT_EQ(run.x, 10);
  EXPECT_EQ(PlaceMarkupLines(runs, {}, 20).runTops.size(), runs.size());
}

struct VerticalCase {
  std::string markup;
  std::vector<int> tops;  // of the runs that draw something or break a line
  int top;
  int bottom;
};

TEST(PlaceMarkupLines, ShiftsByTheLineHeightOfTheLastNormalRun) {
  const VerticalCase cases[] = {
      {"a\nb", {0, 0, 20}, 0, 40},
      // A quarter of 20 down; the subscript's own 16 reach 21.
      {"V_{rms}/V", {0, 5, 0}, 0, 21},
      // A sixth of 20 up (integer division), above the first line's top.
      {"A^{2}", {0, -3}, -3, 20},
      // The bold run's 24 set the shift and the line step.
      {"$B{A^{2}}", {0, -4}, -4, 24},
      {"$B{a\n}b", {0, 0, 24}, 0, 44},
      // Before any normal run the control's own line height (40 here) counts.
      {"_{x}", {10}, 0, 26},
  };
  for (const VerticalCase& c : cases) {
    const std::vector<MarkupRun> runs = ParseMarkup(c.markup);
    const MarkupVerticalLayout layout = PlaceMarkupLines(runs, FakeMetrics(runs), 40);
    ASSERT_EQ(layout.runTops.size(), runs.size()) << c.markup;
    std::vector<int> tops;
    for (std::size_t i = 0; i < runs.size(); ++i)
      if (!runs[i].IsEmpty()) tops.push_back(layout.runTops[i]);
    EXPECT_EQ(tops, c.tops) << c.markup;
    EXPECT_EQ(layout.top, c.top) << c.markup;
    EXPECT_EQ(layout.bottom, c.bottom) << c.markup;
    EXPECT_EQ(layout.Height(), c.bottom - c.top) << c.markup;
  }
}

}  // namespace
