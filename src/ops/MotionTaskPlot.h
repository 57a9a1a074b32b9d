#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/PlotAxis.h"
#include "base/PlotPainter.h"
#include "ops/MotionTaskProfile.h"

class CMotionTaskTable;
class CSettingsStore;

// The colours of the profile plot (0x00BBGGRR), from the settings.
struct MotionTaskPlotColours {
  uint32_t title = 0x00FFFFFF;
  uint32_t line = 0x00E6E6E6;
  uint32_t tickMark = 0x00D2D2D2;
  uint32_t shadow = 0x00000000;
  uint32_t plotLine = 0x000000FF;
  // The background behind the graph: dark, so the light titles and grid read on it.
  uint32_t backgroundTop = 0x00462828;
  uint32_t backgroundBottom = 0x00000000;

  static MotionTaskPlotColours Load(CSettingsStore* settings);
};

// The colours' settings keys and the names the options page gives them; their defaults are
// those above, for the plot and the options alike.
struct MotionTaskColourKey {
  std::string_view key;
  std::string_view label;
  uint32_t MotionTaskPlotColours::*colour;
};
inline constexpr std::array<MotionTaskColourKey, 5> kMotionTaskColourKeys{{
    {"MotionTaskTitleColor", "Titles and text", &MotionTaskPlotColours::title},
    {"MotionTaskLineColor", "Major grid lines", &MotionTaskPlotColours::line},
    {"MotionTaskTickMarkColor", "Minor grid lines", &MotionTaskPlotColours::tickMark},
    {"MotionTaskPlotLineColor", "Curve and marks", &MotionTaskPlotColours::plotLine},
    {"MotionTaskShadowColor", "Shadow of the curve", &MotionTaskPlotColours::shadow},
}};

// The velocity-over-time picture of a task and the tasks it links to. Rebuilt from scratch on
// every change; it keeps nothing between builds.
class CMotionTaskPlot {
 public:
  static constexpr double kMarginFraction = 0.03;

  struct Input {
    const CMotionTask* record = nullptr;
    const CMotionTaskTable* table = nullptr;
    bool showLinked = true;
    double pgeari = 1.0;
    double pgearo = 1.0;
    int width = 400;
    int height = 300;
    bool smallFonts = false;
    MotionTaskPlotColours colours;
  };
  void Build(const Input& input);

  const MotionTaskProfile& Profile() const { return m_profile; }
  bool AbsoluteMove() const { return m_profile.absoluteMove; }
  const plot::CPlotAxis& Axis() const { return m_axis; }
  plot::PixelRect Area(std::string_view name) const { return m_layout.Area(name); }

  void Draw(plot::IPlotPainter& painter) const;

 private:
  plot::Font TitleFont() const;
  plot::Font AxisTitleFont() const;
  plot::Font LabelFont() const;
  int Points(int size) const { return m_smallFonts ? size / 2 : size; }
  plot::Point PixelOf(const ProfilePoint& p) const;
  void DrawTitles(plot::IPlotPainter& painter) const;
  void DrawLabelsAndGrid(plot::IPlotPainter& painter) const;
  void DrawCurve(plot::IPlotPainter& painter) const;

  MotionTaskProfile m_profile;
  plot::CPlotAxis m_axis;
  plot::CPlotLayout m_layout{"MTplot", {}};
  int m_width = 0;
  int m_height = 0;
  bool m_smallFonts = false;
  MotionTaskPlotColours m_colours;
};

// The plot of `record` as an SVG document of the given size.
std::string MotionTaskPlotSvg(const CMotionTaskPlot::Input& input);
