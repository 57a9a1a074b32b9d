#pragma once

// The scope's plot model: four channel slots, their value ranges and axes, the named-area
// layout and the display list it fills when drawn. The window renders the list into its
// off-screen bitmap, the SVG writer writes the same list, so screen and file agree.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/PlotAxis.h"
#include "scope/ScopeSignals.h"

namespace scope {

struct ScopeColours {
  uint32_t topGradient = 0x00462828;
  uint32_t bottomGradient = 0x00000000;
  uint32_t text = 0x00FFFFFF;
  uint32_t shadow = 0x00000000;
  uint32_t majorLine = 0x008A8A8A;
  uint32_t minorLine = 0x00464646;
  std::array<uint32_t, kChannels> plot{0x000000FF, 0x0000FF00, 0x00C6C600, 0x0000C6C6};
  bool thinBorder = false;
  bool showXGrid = true;
  bool showYGrid = true;
  bool shadowPlotLines = true;
  bool shadowLabels = true;
  // The tuning tab's buttons share the scope's colour keys.
  uint32_t tuningButtons = 0x0080FFFF;
  uint32_t tuningButtonText = 0x00000000;
  uint32_t defaultButtonText = 0x000000FF;
};

// The display list: lines, texts and paths in pixels of the plot picture.
struct PlotLine {
  int x, y, length;  // relative to the frame origin; rightwards or downwards
  uint32_t colour;
};
struct PlotText {
  std::string text;
  int x, y;  // baseline start; a rotated text turns by −90° about it
  uint32_t colour;
  bool rotated;
};
struct PlotPath {
  uint32_t colour;
  std::vector<int> x, y;
};
class CScopePlotInstructions {
 public:
  void SetFrame(const plot::PixelRect& rect, uint32_t top, uint32_t bottom);
  // Horizontal or vertical; a slanted line is not recorded.
  void AddLine(int x1, int y1, int x2, int y2, uint32_t colour);
  void AddText(std::string text, int x, int y, uint32_t colour, bool rotated);
  void BeginPath(uint32_t colour);
  void AddPathPoint(int x, int y);
  void Clear();

  const plot::PixelRect& Frame() const { return m_frame; }
  uint32_t TopColour() const { return m_top; }
  uint32_t BottomColour() const { return m_bottom; }
  const std::vector<PlotLine>& HorizontalLines() const { return m_horizontal; }
  const std::vector<PlotLine>& VerticalLines() const { return m_vertical; }
  const std::vector<PlotText>& Texts() const { return m_texts; }
  const std::vector<PlotPath>& Paths() const { return m_paths; }

 private:
  plot::PixelRect m_frame;
  uint32_t m_top = 0, m_bottom = 0;
  std::vector<PlotLine> m_horizontal, m_vertical;
  std::vector<PlotText> m_texts;
  std::vector<PlotPath> m_paths;
};

// Text sizes of the plot's font (Arial, bold, 14 px). A fixed table, not the screen's font,
// so the window and z520ctl lay out the same picture and write the same SVG.
int TextWidth(std::string_view text);
inline constexpr int kTextHeight = 16;
inline constexpr int kTextAscent = 12;

struct ZoomWindow {
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
};

class CScopePlot {
 public:
  static constexpr int kDefaultWidth = 900;
  static constexpr int kDefaultHeight = 460;

  CScopePlot(int width = kDefaultWidth, int height = kDefaultHeight);

  void SetColours(const ScopeColours& colours) { m_colours = colours; }
  const ScopeColours& Colours() const { return m_colours; }
  void Resize(int width, int height);
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  void ClearData();
  // Slot 1..4: the channel's signal and its samples (replacing what it held).
  void SetChannel(int slot, int signal, std::vector<float> values);
  void SetChannelSignal(int slot, int signal);
  int ChannelSignal(int slot) const;
  const std::vector<float>& ChannelValues(int slot) const;
  void SetScaling(int slot, const ChannelSettings& settings);
  void SetTimeSpan(double seconds);
  double TimeSpan() const { return m_span; }
  void SetZoom(const ZoomWindow& zoom) { m_zoom = zoom; }
  const ZoomWindow& Zoom() const { return m_zoom; }

  // Value ranges, pairs and manual scale; then the axes. Called by Draw too.
  void ComputeRanges();
  const plot::CPlotAxis& Axis(int slot) const { return m_axes[static_cast<size_t>(slot - 1)]; }

  // Lays out the areas and fills the list.
  void Draw(CScopePlotInstructions& list);
  const plot::PixelRect& GraphArea() const { return m_graph; }

  // The readout for a cursor at pixel x ("0.25:  1234.00"), from the last Draw's layout.
  std::string ReadoutAt(int x) const;

 private:
  struct Slot {
    int signal = 0;
    std::vector<float> values;
    ChannelSettings scaling;
  };
  int FirstSlotWithSamples() const;
  int ReferenceSlot() const;
  void Layout(plot::CPlotLayout& layout);
  void DrawGrid(CScopePlotInstructions& list) const;
  void DrawLabels(CScopePlotInstructions& list, const plot::CPlotLayout& layout) const;
  void DrawText(CScopePlotInstructions& list, const std::string& text, int x, int y, bool rotated) const;
  void DrawCurve(CScopePlotInstructions& list, int slot, int dx, int dy, uint32_t colour) const;

  int m_width;
  int m_height;
  ScopeColours m_colours;
  std::array<Slot, kChannels> m_slots;
  std::array<plot::CPlotAxis, kChannels> m_axes;
  double m_span = RecordedSpanSeconds(250, 1);
  ZoomWindow m_zoom;
  plot::PixelRect m_graph;
};

}  // namespace scope
