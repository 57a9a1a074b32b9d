#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The inline markup of static texts and unit names ("$Red{$B{Conflict}}", "V_{rms}/V",
// "50&degrees;"): parsing into styled runs and the arithmetic of their layout. Measuring
// and drawing are left to the window, so everything here runs without fonts.
//
//   $Name{...}   B bold, I italic, Red, DarkRed, Blue, Green colours; any other name clears
//                bold and italic. The name is everything up to the next '{'.
//   _{...}       subscript          ^{...}   superscript
//   &Name;       Omega, dot, degrees symbols; any other name draws nothing
//   \c           the byte c literally
//   line feed    a line break
//
// Text after a closing brace is in the default style even while an outer construct is
// still open: "$B{a $Red{b} c}" draws " c" plain. The program's texts never put text there.
//
// Malformed text never reads outside the text or the style stack:
//   - a closing brace without an opening one is dropped;
//   - a construct without its closing brace lasts to the end of the text;
//   - "$Name" with no '{' anywhere after it, "&Name" not followed by ';' (a name is letters
//     and digits), and a trailing backslash are taken literally.

struct MarkupStyle {
  bool bold = false;
  bool italic = false;
  bool subscript = false;
  bool superscript = false;
  bool hasColour = false;
  std::uint32_t colour = 0;  // 0x00BBGGRR, meaningful when hasColour

  bool IsRaisedOrLowered() const { return subscript || superscript; }
  friend bool operator==(const MarkupStyle&, const MarkupStyle&) = default;
};

enum class MarkupSymbol : std::uint8_t { None = 0, Omega = 1, Dot = 2, Degrees = 3 };

// U+03A9, U+00B7, U+00B0; 0 for None.
char32_t MarkupSymbolCharacter(MarkupSymbol symbol);
// The same character as UTF-8; empty for None.
std::string_view MarkupSymbolUtf8(MarkupSymbol symbol);

struct MarkupRun {
  MarkupStyle style;
  std::string text;  // UTF-8
  MarkupSymbol symbol = MarkupSymbol::None;
  bool lineBreak = false;
  int x = -1;  // horizontal position within the available width; -1 until laid out

  // An empty run draws nothing and takes the style of the next construct.
  bool IsEmpty() const { return text.empty() && symbol == MarkupSymbol::None && !lineBreak; }
  friend bool operator==(const MarkupRun&, const MarkupRun&) = default;
};

// Never empty: there is always at least the run the text started in.
std::vector<MarkupRun> ParseMarkup(std::string_view text);

// The text without markup, symbols as their characters, line breaks as '\n' (UTF-8).
std::string MarkupPlainText(std::span<const MarkupRun> runs);

// What the window measured for one run, in its own coordinates.
struct MarkupRunMetrics {
  int width = 0;             // advance of the text, or of the one symbol character
  int averageCharWidth = 0;  // of the run's font
  int lineHeight = 0;        // of the run's font: text height plus external leading
};

enum class MarkupAlignment { Left, Centre, Right };

// Sets every run's x, line by line (a line-break run ends its line). A subscript or
// superscript run keeps half of its average character width of distance from the run
// before it on the line. Right-aligned lines end at availableWidth, centred ones are split
// evenly; a line wider than availableWidth starts left of 0. `metrics` is parallel to
// `runs`; missing entries count as zero. Returns the width of the widest line.
int LayoutMarkupLines(std::span<MarkupRun> runs, std::span<const MarkupRunMetrics> metrics, int availableWidth,
                      MarkupAlignment alignment);
// The width of the widest line, as LayoutMarkupLines returns it, without placing the runs.
int MarkupTextWidth(std::span<const MarkupRun> runs, std::span<const MarkupRunMetrics> metrics);

// Vertical placement relative to the first line's top. The line height is the one of the
// most recent run that is neither subscript nor superscript (`defaultLineHeight` before
// the first); subscripts sit a quarter of it lower, superscripts a sixth of it higher, and a
// line break moves down by it.
struct MarkupVerticalLayout {
  std::vector<int> runTops;  // parallel to the runs
  int top = 0;               // the extent of all runs: a superscript on the first line
  int bottom = 0;            // makes top negative
  int Height() const { return bottom - top; }
};
MarkupVerticalLayout PlaceMarkupLines(std::span<const MarkupRun> runs, std::span<const MarkupRunMetrics> metrics,
                                      int defaultLineHeight);
