/*
 * Parses a small inline markup into styled runs and lays the runs out from metrics the caller
 * measured. "$Name{" opens a named style, "_{" and "^{" open subscript and superscript, "}"
 * closes, "&name;" inserts a symbol, a backslash escapes the next byte and a newline breaks the
 * line; anything that does not complete a construct stays literal. The caller measures the runs
 * from ParseMarkup and passes their metrics in the same order. LayoutMarkupLines sets each run's
 * x, MarkupTextWidth measures, and PlaceMarkupLines gives each run's top. Missing metrics count as
 * default values.
 */
#include "base/Markup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "base/SettingsValues.h"

namespace {

using settings_value::MakeColour;

// --- Names ------------------------------------------------------------------------------------

void SetBold(MarkupStyle& style) { style.bold = true; }
void SetItalic(MarkupStyle& style) { style.italic = true; }
// Only bold and italic are cleared; colour, subscript and superscript stay as they are.
void ClearBoldAndItalic(MarkupStyle& style) { style.bold = style.italic = false; }

// The colour is a template argument so that each colour gets its own function matching the plain
// function pointer in StyleName.
template <std::uint32_t Colour>
void SetColour(MarkupStyle& style) {
  style.hasColour = true;
  style.colour = Colour;
}

struct StyleName {
  std::string_view name;
  void (*apply)(MarkupStyle&);
};

// Exact and case-sensitive: "$b{" is an unknown name, not bold.
constexpr std::array<StyleName, 6> kStyleNames{{
    {"B", SetBold},
    {"I", SetItalic},
    {"Red", SetColour<MakeColour(255, 0, 0)>},
    {"DarkRed", SetColour<MakeColour(198, 0, 0)>},
    {"Blue", SetColour<MakeColour(0, 0, 255)>},
    {"Green", SetColour<MakeColour(0, 255, 0)>},
}};

void ApplyStyleName(std::string_view name, MarkupStyle& style) {
  // An unknown name clears bold and italic, so "$X{" inside "$B{" opens a group that is not bold
  // and keeps the outer colour.
  const auto entry = std::ranges::find(kStyleNames, name, &StyleName::name);
  if (entry != kStyleNames.end())
    entry->apply(style);
  else
    ClearBoldAndItalic(style);
}

struct SymbolEntry {
  std::string_view name;
  MarkupSymbol symbol;
  char32_t character;
  std::string_view utf8;  // spelled as bytes so the source encoding cannot change them
};

constexpr std::array<SymbolEntry, 3> kSymbols{{
    {"Omega", MarkupSymbol::Omega, U'\u03A9', "\xCE\xA9"},
    {"dot", MarkupSymbol::Dot, U'\u00B7', "\xC2\xB7"},
    {"degrees", MarkupSymbol::Degrees, U'\u00B0', "\xC2\xB0"},
}};

MarkupSymbol SymbolNamed(std::string_view name) {
  const auto entry = std::ranges::find(kSymbols, name, &SymbolEntry::name);
  return entry != kSymbols.end() ? entry->symbol : MarkupSymbol::None;
}

const SymbolEntry* FindSymbol(MarkupSymbol symbol) {
  const auto entry = std::ranges::find(kSymbols, symbol, &SymbolEntry::symbol);
  return entry != kSymbols.end() ? &*entry : nullptr;
}

// Only letters and digits are name characters, so "&a-b;" stops at '-' and is left as text.
constexpr bool IsEntityNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// --- Parser -----------------------------------------------------------------------------------

// One pass over the text; every byte is looked at a bounded number of times, so deeply
// nested or unbalanced text costs linear time and no recursion.
class MarkupParser {
 public:
  // One default style and one empty run to start with, so back() always has an element.
  explicit MarkupParser(std::string_view text) : m_text(text), m_styles(1), m_runs(1) {}

  // Callable only on a temporary, whose runs are moved out.
  std::vector<MarkupRun> Parse() && {
    while (m_pos < m_text.size()) Step();
    return std::move(m_runs);
  }

 private:
  void Step() {
    const char c = m_text[m_pos];
    // A construct advances m_pos itself; otherwise the byte is copied as text.
    if (TryConstruct(c)) return;
    Current().text.push_back(c);
    ++m_pos;
  }

  // False when c starts no complete construct here and is therefore ordinary text.
  bool TryConstruct(char c) {
    switch (c) {
      case '$': return TryOpenNamedStyle();
      case '_': return TryOpenShifted(&MarkupStyle::subscript);
      case '^': return TryOpenShifted(&MarkupStyle::superscript);
      case '}': return Close();
      case '&': return TryInsertSymbol();
      case '\\': return AppendEscaped();
      case '\n': return BreakLine();
      default: return false;
    }
  }

  bool TryOpenNamedStyle() {
    // The name is everything between '$' and the next '{', unchecked: "$Red{x}" gives "Red", and
    // "$ a{" gives the unknown name " a".
    const std::size_t brace = NextOpeningBrace(m_pos + 1);
    // With no '{' anywhere after it, '$' is plain text.
    if (brace == std::string_view::npos) return false;
    MarkupStyle style = m_styles.back();
    ApplyStyleName(m_text.substr(m_pos + 1, brace - m_pos - 1), style);
    Open(style);
    m_pos = brace + 1;
    return true;
  }

  bool TryOpenShifted(bool MarkupStyle::*flag) {
    // Only "_{" and "^{" open a group; "_x" stays text.
    if (m_pos + 1 >= m_text.size() || m_text[m_pos + 1] != '{') return false;
    MarkupStyle style = m_styles.back();
    style.*flag = true;
    Open(style);
    m_pos += 2;
    return true;
  }

  // The base style stays: a stray '}' must not leave the next '$X{' without a style to copy.
  // Whatever follows is in the default style (see the header), also when the run is still
  // empty, so that "$B{}x" does not draw x bold.
  bool Close() {
    // In "$B{a}}b" the first '}' pops B; the second finds only the base style and keeps it.
    if (m_styles.size() > 1) m_styles.pop_back();
    StartRun(MarkupStyle{});
    ++m_pos;
    return true;
  }

  // Unknown names are consumed and draw nothing.
  bool TryInsertSymbol() {
    std::size_t end = m_pos + 1;
    while (end < m_text.size() && IsEntityNameChar(m_text[end])) ++end;
    // "&Omega" without ';', or "&a b;", stays text.
    if (end >= m_text.size() || m_text[end] != ';') return false;
    const MarkupSymbol symbol = SymbolNamed(m_text.substr(m_pos + 1, end - m_pos - 1));
    // A known symbol gets a run of its own with empty text: "1&Omega;x" gives runs "1", Omega and
    // "x", all in the current style.
    if (symbol != MarkupSymbol::None) {
      const MarkupStyle style = Current().style;
      AppendUnlessEmpty(style);
      Current().symbol = symbol;
      AppendRun(style);
    }
    m_pos = end + 1;
    return true;
  }

  bool AppendEscaped() {
    const bool hasNext = m_pos + 1 < m_text.size();
    // A lone trailing backslash is kept as itself; "\$" gives a literal '$', and a backslash
    // before a newline puts the newline into the text instead of breaking the line.
    Current().text.push_back(hasNext ? m_text[m_pos + 1] : '\\');
    m_pos += hasNext ? 2 : 1;
    return true;
  }

  bool BreakLine() {
    const MarkupStyle style = Current().style;
    AppendUnlessEmpty(style);
    // The flag marks the end of the run that carries it; the new run continues the same style on
    // the next line.
    Current().lineBreak = true;
    AppendRun(style);
    ++m_pos;
    return true;
  }

  void Open(const MarkupStyle& style) {
    m_styles.push_back(style);
    StartRun(style);
  }

  void StartRun(const MarkupStyle& style) {
    // An empty current run is restyled instead of ended, so "$B{$I{" leaves one run and not a
    // chain of empty ones.
    if (Current().IsEmpty())
      Current().style = style;
    else
      AppendRun(style);
  }

  void AppendUnlessEmpty(const MarkupStyle& style) {
    if (!Current().IsEmpty()) AppendRun(style);
  }

  void AppendRun(const MarkupStyle& style) { m_runs.emplace_back().style = style; }

  MarkupRun& Current() { return m_runs.back(); }

  // A failed search stays valid for the rest of the text and a found brace until it is
  // passed, so many '$' without a brace do not rescan the text each time.
  std::size_t NextOpeningBrace(std::size_t from) {
    // In "$a$b$c{" the search from 1 finds 6, and the later '$' at 2 and 4 reuse 6 because it is
    // not behind them; npos, being the largest value, also stays cached.
    if (!m_nextBrace || *m_nextBrace < from) m_nextBrace = m_text.find('{', from);
    return *m_nextBrace;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::vector<MarkupStyle> m_styles;  // never below the one default style
  std::vector<MarkupRun> m_runs;      // the last one is the current run
  std::optional<std::size_t> m_nextBrace;
};

// --- Layout -----------------------------------------------------------------------------------

MarkupRunMetrics MetricsAt(std::span<const MarkupRunMetrics> metrics, std::size_t index) {
  // Fewer metrics than runs is allowed; the missing runs get default-constructed metrics.
  return index < metrics.size() ? metrics[index] : MarkupRunMetrics{};
}

std::size_t EndOfLine(std::span<const MarkupRun> runs, std::size_t begin) {
  for (std::size_t i = begin; i < runs.size(); ++i)
    if (runs[i].lineBreak) return i + 1;
  return runs.size();
}

// Each run's width on the line, with the gap before subscripts and superscripts counted
// in the run they follow.
std::vector<int> RunWidths(std::span<const MarkupRun> line, std::span<const MarkupRunMetrics> metrics) {
  std::vector<int> widths(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const MarkupRunMetrics m = MetricsAt(metrics, i);
    widths[i] = m.width;
    // Half the average character width of the raised or lowered run is added to the run before it,
    // for example 4 for an average width of 8; a first run adds nothing.
    if (i > 0 && line[i].style.IsRaisedOrLowered()) widths[i - 1] += m.averageCharWidth / 2;
  }
  return widths;
}

int Sum(std::span<const int> values) {
  int sum = 0;
  for (const int value : values) sum += value;
  return sum;
}

int LineStart(MarkupAlignment alignment, int availableWidth, int lineWidth) {
  switch (alignment) {
    // Negative when the line is wider than the space; Centre with 100 available and a 60-wide line
    // starts at 20.
    case MarkupAlignment::Right: return availableWidth - lineWidth;
    case MarkupAlignment::Centre: return (availableWidth - lineWidth) / 2;
    case MarkupAlignment::Left: break;
  }
  return 0;
}

int LayOutLine(std::span<MarkupRun> line, std::span<const MarkupRunMetrics> metrics, int availableWidth,
               MarkupAlignment alignment) {
  const std::vector<int> widths = RunWidths(line, metrics);
  const int lineWidth = Sum(widths);
  int x = LineStart(alignment, availableWidth, lineWidth);
  for (std::size_t i = 0; i < line.size(); ++i) {
    line[i].x = x;
    x += widths[i];
  }
  // Returns the line's width, not its end position.
  return lineWidth;
}

int VerticalShift(const MarkupStyle& style, int lineHeight) {
  // With a line height of 24, a subscript moves down 6 and a superscript moves up 4.
  if (style.subscript) return lineHeight / 4;
  if (style.superscript) return -(lineHeight / 6);
  return 0;
}

std::span<const MarkupRunMetrics> MetricsFrom(std::span<const MarkupRunMetrics> metrics, std::size_t begin) {
  // Starts the metrics at the same index as runs.subspan(begin), keeping the two aligned.
  return begin < metrics.size() ? metrics.subspan(begin) : std::span<const MarkupRunMetrics>{};
}

}  // namespace

char32_t MarkupSymbolCharacter(MarkupSymbol symbol) {
  const SymbolEntry* entry = FindSymbol(symbol);
  // U'\0', and an empty view below, for None or any symbol missing from the table.
  return entry ? entry->character : U'\0';
}

std::string_view MarkupSymbolUtf8(MarkupSymbol symbol) {
  const SymbolEntry* entry = FindSymbol(symbol);
  return entry ? entry->utf8 : std::string_view{};
}

std::vector<MarkupRun> ParseMarkup(std::string_view text) { return MarkupParser(text).Parse(); }

std::string MarkupPlainText(std::span<const MarkupRun> runs) {
  std::string plain;
  for (const MarkupRun& run : runs) {
    plain += run.text;
    // A symbol run contributes its UTF-8 text, so the plain text reads like the drawn one.
    plain += MarkupSymbolUtf8(run.symbol);
    if (run.lineBreak) plain += '\n';
  }
  return plain;
}

int LayoutMarkupLines(std::span<MarkupRun> runs, std::span<const MarkupRunMetrics> metrics, int availableWidth,
                      MarkupAlignment alignment) {
  int widest = 0;
  for (std::size_t begin = 0; begin < runs.size();) {
    const std::size_t end = EndOfLine(runs, begin);
    // Each line is placed on its own; the result is the widest line's width.
    const int lineWidth =
        LayOutLine(runs.subspan(begin, end - begin), MetricsFrom(metrics, begin), availableWidth, alignment);
    widest = std::max(widest, lineWidth);
    begin = end;
  }
  return widest;
}

int MarkupTextWidth(std::span<const MarkupRun> runs, std::span<const MarkupRunMetrics> metrics) {
  int widest = 0;
  for (std::size_t begin = 0; begin < runs.size();) {
    const std::size_t end = EndOfLine(runs, begin);
    // The same widths as in LayoutMarkupLines, with no x positions written.
    const std::vector<int> widths = RunWidths(runs.subspan(begin, end - begin), MetricsFrom(metrics, begin));
    widest = std::max(widest, Sum(widths));
    begin = end;
  }
  return widest;
}

MarkupVerticalLayout PlaceMarkupLines(std::span<const MarkupRun> runs, std::span<const MarkupRunMetrics> metrics,
                                      int defaultLineHeight) {
  MarkupVerticalLayout layout;
  layout.runTops.reserve(runs.size());
  int lineTop = 0;
  int lineHeight = defaultLineHeight;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const MarkupRun& run = runs[i];
    const MarkupRunMetrics m = MetricsAt(metrics, i);
    // The line height follows the last normal run, so a raised or lowered run shifts by the height
    // of the text before it; a leading one uses defaultLineHeight.
    if (!run.style.IsRaisedOrLowered()) lineHeight = m.lineHeight;
    const int runTop = lineTop + VerticalShift(run.style, lineHeight);
    layout.runTops.push_back(runTop);
    // A superscript can move top above 0, and bottom reaches the lowest run's end.
    layout.top = std::min(layout.top, runTop);
    layout.bottom = std::max(layout.bottom, runTop + m.lineHeight);
    // The next line starts one line height lower, using the height of the last normal run before
    // the break.
    if (run.lineBreak) lineTop += lineHeight;
  }
  return layout;
}
