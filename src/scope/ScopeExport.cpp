/*
 * Turns a scope recording into export files: comma- or tab-separated text built from the
 * acquisition settings and the plot's channel values, or an SVG document built from the plot's
 * display list. WriteScopeExport chooses the format from the path's extension, builds the whole
 * document in memory and hands it to ReplaceFileAtomically, so the file on disk is replaced in one
 * step. Every line of every document goes through Line and ends with a carriage return and line
 * feed.
 */
#include "scope/ScopeExport.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "base/AtomicFile.h"
#include "base/XmlEscape.h"

namespace scope {

namespace {

constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kSvgDtd = "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd";
constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kParentNamespace = "urn:z520octools:scope-export";

// The colour holds red in its low byte, then green, then blue, and the top byte is masked off.
// Three exact values get names; any other is written as "#RRGGBB" by reading the bytes from low to
// high, so 0x00336699 becomes "#996633".
std::string ColourName(uint32_t colour) {
  colour &= 0x00FFFFFF;
  if (colour == 0x00FFFFFF) return "white";
  if (colour == 0x0000FF00) return "green";
  if (colour == 0x000000FF) return "red";
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return text;
}

// Only signals from 1 to kLastListedSignal have a name in the table; zero, negatives and anything
// beyond that are written as "None".
std::string TriggerName(int32_t signal) {
  return signal >= 1 && signal <= kLastListedSignal ? std::string(Signal(signal).name) : "None";
}

void Line(std::string& out, std::string_view text) {
  out += text;
  out += kEol;
}

}  // namespace

// Slots whose signal is 0 are skipped, so the first exported channel may come from any slot. Each
// channel is named after its signal and carries that slot's values as the plot holds them.
std::vector<ExportChannel> ExportChannels(const CScopePlot& plot) {
  std::vector<ExportChannel> channels;
  for (int slot = 1; slot <= kChannels; ++slot)
    if (plot.ChannelSignal(slot) != 0)
      channels.push_back({std::string(Signal(plot.ChannelSignal(slot)).name), plot.ChannelValues(slot)});
  return channels;
}

// Paths shorter than four characters cannot end in an extension, so they give None. The tail is
// lower-cased, so "PLOT.CSV" gives Csv. A ".jpg" path gives Jpeg, which WriteScopeExport still
// refuses to write.
ExportKind ExportKindFor(std::string_view path) {
  if (path.size() < 4) return ExportKind::None;
  std::string tail(path.substr(path.size() - 4));
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail == ".csv") return ExportKind::Csv;
  if (tail == ".txt") return ExportKind::Txt;
  if (tail == ".svg") return ExportKind::Svg;
  if (tail == ".jpg") return ExportKind::Jpeg;
  return ExportKind::None;
}

// Entries are description|pattern pairs, and the list ends in "||". This function only chooses
// whether the two text formats appear before the SVG and JPEG entries.
std::string ExportFilter(bool haveConfiguration) {
  std::string filter;
  if (haveConfiguration) filter += "Comma separated Values (*.csv)|*.csv|Tab separated Values (*.txt)|*.txt|";
  filter += "Scalable vector graphics (*.svg)|*.svg|JPEG image (*.jpg)|*.jpg||";
  return filter;
}

// std::to_chars in general format with precision 6 does not depend on the locale. 0.25 gives
// "0.25" and 1234567 gives "1.23457e+06". The 64-byte buffer is large enough for any double in
// this format.
std::string DefaultFloat(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

std::string ScopeTextDocument(const AcquisitionConfig& config, const std::vector<ExportChannel>& channels,
                              std::string_view separator) {
  const std::string s(separator);
  std::string out;
  // The sample period is stored in microseconds and written in milliseconds, so 250 µs appears as
  // "0.25".
  Line(out, "Sample Rate" + s + DefaultFloat(config.samplePeriodUs * 0.001) + s + "msec");
  Line(out, "Trigger" + s + TriggerName(config.triggerSignal));
  Line(out, "Trigger level" + s + DefaultFloat(config.triggerLevel));
  Line(out, "Trigger delay" + s + std::to_string(config.triggerDelay) + s + "msec");
  Line(out, "Trigger edge" + s + (config.risingEdge ? "Rising" : "Falling"));
  Line(out, "");
  std::string header = "Sample #";
  for (const auto& channel : channels) header += s + channel.name;
  Line(out, header);
  // The first channel sets the row count and rows are numbered from 1. A shorter channel leaves
  // its cells empty in the extra rows, and values beyond the first channel's length are not
  // written. With no channels, only the settings and the "Sample #" header are written.
  const size_t count = channels.empty() ? 0 : channels.front().values.size();
  for (size_t i = 0; i < count; ++i) {
    std::string row = std::to_string(i + 1);
    for (const auto& channel : channels) {
      row += s;
      if (i < channel.values.size()) row += DefaultFloat(channel.values[i]);
    }
    Line(out, row);
  }
  return out;
}

// Horizontal and vertical lines from the display list are written as SVG paths, and their
// coordinates are already relative to the frame. Texts and curves are written at the coordinates
// they were stored with. The gradient is rotated 90 degrees so that it runs from the top colour
// down to the bottom colour.
std::string ScopeSvgDocument(const CScopePlotInstructions& list) {
  const auto& frame = list.Frame();
  const std::string w = std::to_string(frame.width), h = std::to_string(frame.height);
  std::string out;
  Line(out, "<?xml version=\"1.0\" standalone=\"yes\"?>");
  Line(out, "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"" + std::string(kSvgDtd) + "\">");
  Line(out, "");
  Line(out, "<parent xmlns=\"" + std::string(kParentNamespace) + "\">");
  Line(out, "");
  Line(out, "   <!-- SVG graphic -->");
  Line(out, "   <svg xmlns='" + std::string(kSvgNamespace) + "' width=\"" + w + "px\" height=\"" + h +
                "px\" version=\"1.1\">");
  Line(out, "      <defs>");
  Line(out, "         <linearGradient id=\"ScopeGradient\" gradientTransform=\"rotate(90)\">");
  Line(out, "            <stop offset=\"0%\" stop-color=\"" + ColourName(list.TopColour()) + "\" />");
  Line(out, "            <stop offset=\"100%\" stop-color=\"" + ColourName(list.BottomColour()) + "\" />");
  Line(out, "         </linearGradient>");
  Line(out, "      </defs>");
  Line(out, "");
  Line(out, "      <!-- Rectangle around the plot area -->");
  Line(out, "      <rect fill=\"url(#ScopeGradient)\" stroke=\"none\" x=\"0\" y = \"0\" width=\"" + w + "\" height=\"" +
                h + "\"/>");
  Line(out, "");
  Line(out, "      <!-- Vertical lines -->");
  for (const auto& l : list.VerticalLines())
    Line(out, "      <path d=\"M" + std::to_string(l.x) + " " + std::to_string(l.y) + "v" + std::to_string(l.length) +
                  "\" stroke=\"" + ColourName(l.colour) + "\" stroke-width=\"1\"/>");
  Line(out, "");
  Line(out, "      <!-- Horizontal lines -->");
  for (const auto& l : list.HorizontalLines())
    Line(out, "      <path d=\"M" + std::to_string(l.x) + " " + std::to_string(l.y) + "h" + std::to_string(l.length) +
                  "\" stroke=\"" + ColourName(l.colour) + "\" stroke-width=\"1\"/>");
  Line(out, "      <!-- Text labels -->");
  for (const auto& t : list.Texts()) {
    const std::string font = "font-family=\"Arial\" font-size=\"14\" font-weight=\"bold\" fill=\"" +
                             ColourName(t.colour) + "\">";
    if (!t.rotated) {
      Line(out, "      <text x=\"" + std::to_string(t.x) + "\" y=\"" + std::to_string(t.y) + "\" " + font);
      Line(out, "         " + XmlEscape(t.text));
      Line(out, "      </text>");
    } else {
      // Rotated text is moved to its anchor first and then turned by -90 degrees, so it reads from
      // bottom to top starting at that point.
      Line(out, "      <g transform=\"translate(" + std::to_string(t.x) + "," + std::to_string(t.y) + ")\">");
      Line(out, "         <g transform=\"rotate(-90)\">");
      Line(out, "            <text x=\"0\" y=\"0\" " + font);
      Line(out, "               " + XmlEscape(t.text));
      Line(out, "            </text>");
      Line(out, "         </g>");
      Line(out, "      </g>");
    }
  }
  Line(out, "      <!-- Draw the plots -->");
  // A path with no points is skipped. Every other path starts at its first point with M and then
  // adds one L per remaining point. AddPathPoint always grows x and y together, so both arrays
  // have the same length.
  for (const auto& p : list.Paths()) {
    if (p.x.empty()) continue;
    std::string d = "      <path d=\"M" + std::to_string(p.x[0]) + " " + std::to_string(p.y[0]);
    for (size_t i = 1; i < p.x.size(); ++i) d += "L" + std::to_string(p.x[i]) + " " + std::to_string(p.y[i]);
    Line(out, d + "\" stroke=\"" + ColourName(p.colour) + "\" stroke-width=\"1\" fill=\"none\"/>");
  }
  Line(out, "   </svg>");
  Line(out, "</parent>");
  return out;
}

bool WriteScopeExport(const std::string& path, const std::optional<AcquisitionConfig>& config,
                      const CScopePlot& plot, const CScopePlotInstructions& list, std::string& message) {
  const auto kind = ExportKindFor(path);
  std::string content;
  std::string typeName;
  // Jpeg falls through to the same refusal as an unknown extension. Only the text and SVG formats
  // are ever written here.
  switch (kind) {
    case ExportKind::Csv:
    case ExportKind::Txt:
      typeName = kind == ExportKind::Csv ? "CSV - comma separated values" : "TXT - tab separated values";
      if (!config) {
        message = "There is no recording to export as " + typeName + " yet. Record one first.";
        return false;
      }
      content = ScopeTextDocument(*config, ExportChannels(plot), kind == ExportKind::Csv ? ", " : "\t");
      break;
    case ExportKind::Svg: content = ScopeSvgDocument(list); break;
    case ExportKind::Jpeg:
    case ExportKind::None:
      message = "Choose a file ending in .csv, .txt, .svg or .jpg: " + path;
      return false;
  }
  // A returned error that converts to true means the write failed. In that case the message names
  // the format and the path, followed by the error's own text in brackets.
  if (const auto error = ReplaceFileAtomically(path, content)) {
    message = kind == ExportKind::Svg ? "Unable to open SVG file " + path
                                      : "Unable to open " + typeName + " file name is " + path;
    message += " (" + error.message() + ")";
    return false;
  }
  return true;
}

}  // namespace scope
