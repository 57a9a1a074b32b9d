// The markup of static texts and unit names: parsing and the layout arithmetic.
//
// Input: character width, line height, available width (i16), alignment, the count of runs
// the window measured (0x80 set: only that many, as a window that stops early), then the text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "base/Markup.h"

namespace {

constexpr std::array kAlignments{MarkupAlignment::Left, MarkupAlignment::Centre, MarkupAlignment::Right};

struct Font {
  int charWidth;
  int lineHeight;
};

// A fixed-pitch font, smaller for subscripts and superscripts, as the window would measure.
std::vector<MarkupRunMetrics> Measure(const std::vector<MarkupRun>& runs, Font font, size_t count) {
  std::vector<MarkupRunMetrics> metrics;
  for (size_t i = 0; i < std::min(count, runs.size()); ++i) {
    const MarkupRun& run = runs[i];
    const int charWidth = run.style.IsRaisedOrLowered() ? font.charWidth * 2 / 3 : font.charWidth;
    const int lineHeight = run.style.IsRaisedOrLowered() ? font.lineHeight * 2 / 3 : font.lineHeight;
    const auto characters = run.text.size() + (run.symbol == MarkupSymbol::None ? 0 : 1);
    metrics.push_back({static_cast<int>(characters) * charWidth, charWidth, lineHeight});
  }
  return metrics;
}

// Every byte escaped is text, whatever it is.
void CheckEscapedText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    escaped += '\\';
    escaped += c;
  }
  const auto runs = ParseMarkup(escaped);
  FuzzCheck(runs.size() == 1 && MarkupPlainText(runs) == text, "escaped text is not read as itself");
}

// Text without the characters that start or end a construct is plain text.
void CheckPlainText(std::string_view text, const std::vector<MarkupRun>& runs) {
  if (text.find_first_of("$_^}&\\") != std::string_view::npos) return;
  FuzzCheck(MarkupPlainText(runs) == text, "plain text changed by parsing");
}

void CheckLayout(std::vector<MarkupRun>& runs, const std::vector<MarkupRunMetrics>& metrics, int availableWidth,
                 MarkupAlignment alignment, int lineHeight) {
  constexpr int kUnplaced = std::numeric_limits<int>::min();  // -1 is a position like any other
  for (MarkupRun& run : runs) run.x = kUnplaced;
  const int width = MarkupTextWidth(runs, metrics);
  FuzzCheck(LayoutMarkupLines(runs, metrics, availableWidth, alignment) == width, "layout and measure disagree");
  const auto unplaced = [](const MarkupRun& run) { return run.x == kUnplaced; };
  FuzzCheck(std::ranges::none_of(runs, unplaced), "a run was not placed");
  if (alignment == MarkupAlignment::Left) {
    bool lineStart = true;
    for (const MarkupRun& run : runs) {
      FuzzCheck(!lineStart || run.x == 0, "left-aligned line does not start at 0");
      lineStart = run.lineBreak;
    }
  }
  const MarkupVerticalLayout vertical = PlaceMarkupLines(runs, metrics, lineHeight);
  FuzzCheck(vertical.runTops.size() == runs.size() && vertical.Height() >= 0, "vertical layout malformed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  const Font font{1 + input.Byte() % 32, input.Byte()};
  const int availableWidth = static_cast<int16_t>(input.U16());
  const MarkupAlignment alignment = kAlignments[input.Byte() % kAlignments.size()];
  const uint8_t measured = input.Byte();
  const std::string_view text = input.TakeText(size);

  std::vector<MarkupRun> runs = ParseMarkup(text);
  FuzzCheck(!runs.empty(), "no run");
  CheckPlainText(text, runs);
  CheckEscapedText(text);
  const size_t count = (measured & 0x80) != 0 ? measured & 0x7F : runs.size();
  CheckLayout(runs, Measure(runs, font, count), availableWidth, alignment, font.lineHeight);
  return 0;
}
