/*
 * Tests CScopePlot's ranges, readout and drawing, and the export writers built on it. Each plot
 * test fills slots with SetChannel(slot, signal code, samples), adjusts scaling, time span or
 * zoom, then either calls ComputeRanges and reads an axis range, or calls Draw into a
 * CScopePlotInstructions list whose texts and paths are inspected by colour. The export tests
 * build text documents from an AcquisitionConfig and named channels, compare the SVG of a fixed
 * plot with a golden file, and check the messages and files left by writes that cannot succeed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "common/ScopedLocale.h"
#include "scope/ScopeExport.h"
#include "scope/ScopePlot.h"

namespace {

using namespace scope;

// Returns count values from, from + step, and so on; Ramp(3, 5, 2) gives {5, 7, 9}.
std::vector<float> Ramp(int count, float from, float step) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(from + step * static_cast<float>(i));
  return values;
}

TEST(ScopePlot, ManualScaleSpansTenDivisionsAroundTheOffset) {
  CScopePlot plot;
  plot.SetChannel(1, 5, Ramp(100, 0, 1));
  plot.SetScaling(1, {4, false, 100, 0});
  plot.ComputeRanges();
  EXPECT_NEAR(plot.Axis(1).Value().lo, -520, 1e-9);
  EXPECT_NEAR(plot.Axis(1).Value().hi, 520, 1e-9);
  plot.SetScaling(1, {4, false, 0, 0});  // no span: the samples decide
  plot.ComputeRanges();
  // From the samples 0..99 the range reaches 2% of their spread below the minimum: 0 - 99 * 0.02 =
  // -1.98.
  EXPECT_NEAR(plot.Axis(1).Value().lo, -99 * 0.02, 1e-6);
}

// Slots 1 and 2 hold signals 1 and 2, which share one range taken over both slots' samples; the
// other signals get a range from their own samples.
TEST(ScopePlot, PairedSignalsShareOneRangeAndOthersStandAlone) {
  CScopePlot plot;
  plot.SetChannel(1, 1, {0, 10});      // position command
  plot.SetChannel(2, 2, {-50, 5});     // position feedback
  plot.SetChannel(3, 3, {1, 2});       // position error stands alone
  plot.SetChannel(4, 8, {300, 320});   // bus voltage stands alone
  plot.ComputeRanges();
  for (const int slot : {1, 2}) {
    // Together the pair spans -50..10, a spread of 60, so each end widens by 60 * 0.02 = 1.2:
    // -51.2 to 11.2 on both axes.
    EXPECT_NEAR(plot.Axis(slot).Value().lo, -50 - 60 * 0.02, 1e-9) << slot;
    EXPECT_NEAR(plot.Axis(slot).Value().hi, 10 + 60 * 0.02, 1e-9) << slot;
  }
  // Slot 3 spans 1..2, so its low end drops by 0.02 to 0.98.
  EXPECT_NEAR(plot.Axis(3).Value().lo, 1 - 0.02, 1e-9);
  // Slot 4 spans 300..320, a spread of 20, so its high end rises by 0.4 to 320.4.
  EXPECT_NEAR(plot.Axis(4).Value().hi, 320.4, 1e-9);
}

// 2048 samples over 0.512 s; each readout is the time, a colon, two spaces and the value with two
// decimals.
TEST(ScopePlot, ReadoutClampsToTheRecording) {
  CScopePlot plot;
  plot.SetChannel(1, 5, Ramp(2048, 0, 1));
  plot.SetTimeSpan(0.512);
  CScopePlotInstructions list;
  // The graph area and pixel positions below are read after Draw has laid out this plot.
  plot.Draw(list);
  const auto& graph = plot.GraphArea();
  const auto& axis = plot.Axis(1);
  // One pixel inside the right edge lies past the recording, at 0.52 s, and the value is held at
  // the last sample, 2047.
  EXPECT_EQ(plot.ReadoutAt(graph.Right() - 1), "0.52:  2047.00");  // past the last sample
  // The left edge reads slightly before 0, at -0.01 s, and the value is held at the first sample,
  // 0.
  EXPECT_EQ(plot.ReadoutAt(graph.left), "-0.01:  0.00");
  const int quarter = axis.TimeToPixel(0.25);
  const std::string readout = plot.ReadoutAt(quarter);
  // Only the time part is compared at the quarter mark.
  EXPECT_EQ(readout.substr(0, 7), "0.25:  ") << readout;
}

// Signal 0 ("None") must drop the samples given to slot 2 without disturbing slot 3, in drawing
// and in export.
TEST(ScopePlot, ASlotAfterANoneChannelKeepsItsOwnData) {
  CScopePlot plot;
  plot.SetChannel(1, 4, Ramp(10, 0, 1));
  plot.SetChannel(2, 0, Ramp(10, 5, 1));  // "None" keeps nothing
  plot.SetChannel(3, 5, Ramp(10, 100, 10));
  plot.SetChannel(4, 0, {});
  CScopePlotInstructions list;
  plot.Draw(list);
  int velocityTitles = 0, rotated = 0;
  for (const auto& t : list.Texts()) {
    // Counting bools as 0 or 1 tallies the rotated axis titles drawn in the text colour.
    rotated += t.rotated && t.colour == plot.Colours().text;
    velocityTitles += t.text == "Velocity Feedback (RPM)" && t.colour == plot.Colours().text;
  }
  EXPECT_EQ(rotated, 2);  // two vertical axes
  EXPECT_EQ(velocityTitles, 1);
  bool channel3Curve = false, channel2Curve = false;
  for (const auto& p : list.Paths()) {
    // Plot colours are indexed from 0, so plot[2] belongs to slot 3 and plot[1] to slot 2.
    channel3Curve |= p.colour == plot.Colours().plot[2];
    channel2Curve |= p.colour == plot.Colours().plot[1];
  }
  EXPECT_TRUE(channel3Curve);
  EXPECT_FALSE(channel2Curve);
  // Only slots with a signal are exported, so slot 3's channel is the second of two.
  const auto channels = ExportChannels(plot);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[1].name, "Velocity Feedback");
  EXPECT_EQ(channels[1].values, Ramp(10, 100, 10));
}

// Both ramps run far outside the zoomed window, so every drawn point must still land within the
// graph area.
TEST(ScopePlot, CurvesStayInsideTheGraphWhenZoomed) {
  CScopePlot plot;
  plot.SetChannel(1, 5, Ramp(2048, -1000, 1));
  // Slot 2 falls from 30000 by 30 per sample, down to 30000 - 2047 * 30 = -31410.
  plot.SetChannel(2, 7, Ramp(2048, 3e4f, -30));
  plot.SetTimeSpan(0.256);
  plot.SetZoom({0.3, 0.4, 0.2, 0.7});
  CScopePlotInstructions list;
  plot.Draw(list);
  const auto& g = plot.GraphArea();
  ASSERT_FALSE(list.Paths().empty());
  for (const auto& p : list.Paths())
    for (size_t i = 0; i < p.x.size(); ++i) {
      EXPECT_GE(p.x[i], g.left);
      EXPECT_LE(p.x[i], g.Right());  // the shadow may reach one pixel further
      EXPECT_GE(p.y[i], g.top);
      EXPECT_LE(p.y[i], g.Bottom());
    }
}

// --- Exports -------------------------------------------------------------------------------

TEST(ScopeExport, TextWritersFollowTheirLayout) {
  // de_DE's decimal separator is a comma, yet the expected text below uses points, so the writer's
  // numbers must not follow the process locale.
  ScopedLocale german("de_DE.UTF-8");
  AcquisitionConfig config;
  // 250 us must print as 0.25 msec; the second run's 25000 us prints as 25.
  config.samplePeriodUs = 250;
  config.triggerSignal = kSignalImmediate;  // free running
  config.triggerLevel = 12.5f;
  config.triggerDelay = 3;
  config.risingEdge = 1;
  const std::vector<ExportChannel> channels = {{"Velocity Command", {1.5f, -2.0f}}, {"Bus Voltage", {325.123456f, 0}}};
  // Header rows come first, then a blank line, the column names and one numbered row per sample;
  // every line ends in \r\n, and 325.123456 prints as 325.123.
  EXPECT_EQ(ScopeTextDocument(config, channels, ", "),
            "Sample Rate, 0.25, msec\r\nTrigger, None\r\nTrigger level, 12.5\r\nTrigger delay, 3, msec\r\n"
            "Trigger edge, Rising\r\n\r\nSample #, Velocity Command, Bus Voltage\r\n1, 1.5, 325.123\r\n2, -2, 0\r\n");
  config.samplePeriodUs = 25000;
  config.triggerSignal = 5;
  config.risingEdge = 0;
  const auto txt = ScopeTextDocument(config, channels, "\t");
  // The second run compares only the header block, up to the blank line.
  EXPECT_EQ(txt.substr(0, txt.find("\r\n\r\n")),
            "Sample Rate\t25\tmsec\r\nTrigger\tVelocity Feedback\r\nTrigger level\t12.5\r\nTrigger delay\t3\tmsec\r\n"
            "Trigger edge\tFalling");
}

// Extensions match regardless of case (.CSV, .Jpg), but .jpeg and a name without an extension give
// ExportKind::None.
TEST(ScopeExport, FilterAndKindByExtension) {
  EXPECT_EQ(ExportFilter(false), "Scalable vector graphics (*.svg)|*.svg|JPEG image (*.jpg)|*.jpg||");
  EXPECT_EQ(ExportFilter(true).rfind("Comma separated Values (*.csv)|*.csv|Tab separated Values (*.txt)|*.txt|", 0), 0u);
  EXPECT_EQ(ExportKindFor("/tmp/A.CSV"), ExportKind::Csv);
  EXPECT_EQ(ExportKindFor("x.Jpg"), ExportKind::Jpeg);
  EXPECT_EQ(ExportKindFor("x.jpeg"), ExportKind::None);
  EXPECT_EQ(ExportKindFor("sv"), ExportKind::None);
}

// A fixed 400 x 240 plot with one "None" slot, so the SVG output depends only on the plot and
// export code.
CScopePlot GoldenPlot() {
  CScopePlot plot(400, 240);
  plot.SetChannel(1, 4, {0, 100, 100, 100, -50, -50});
  plot.SetChannel(2, 0, {});
  plot.SetChannel(3, 7, {10, 200, 1500, 900, 300, -100});
  plot.SetTimeSpan(0.512);
  return plot;
}

TEST(ScopeExport, SvgMatchesTheGoldenFile) {
  auto plot = GoldenPlot();
  CScopePlotInstructions list;
  plot.Draw(list);
  const std::string svg = ScopeSvgDocument(list);
  const std::string goldenPath = std::string(Z520_SOURCE_DIR) + "/tests/scope/golden/scope.svg";
  // With Z520_UPDATE_GOLDEN set, the golden file is first rewritten from the current output, so
  // the comparison that follows passes by construction.
  if (std::getenv("Z520_UPDATE_GOLDEN") != nullptr) {
    ASSERT_FALSE(ReplaceFileAtomically(goldenPath, svg));
  }
  std::string golden;
  // Both file helpers are asserted false, so they return a false value when they succeed.
  ASSERT_FALSE(ReadWholeFile(goldenPath, golden));
  EXPECT_EQ(svg, golden);
  // The first 40 characters are the XML declaration followed by \r\n.
  EXPECT_EQ(svg.substr(0, 40), "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n");
  EXPECT_NE(svg.find("\r\n</parent>\r\n"), std::string::npos);
}

// Each failed write returns false and sets a message naming the file kind and path; rfind(..., 0)
// == 0 tests that the message starts with that text.
TEST(ScopeExport, UnwritableFileLeavesNothingAndSaysWhy) {
  auto plot = GoldenPlot();
  CScopePlotInstructions list;
  plot.Draw(list);
  std::string message;
  const std::string path = "/nonexistent-folder/x.csv";
  EXPECT_FALSE(WriteScopeExport(path, AcquisitionConfig{}, plot, list, message));
  EXPECT_EQ(message.rfind("Unable to open CSV - comma separated values file name is " + path, 0), 0u) << message;
  EXPECT_FALSE(WriteScopeExport("/nonexistent-folder/x.svg", AcquisitionConfig{}, plot, list, message));
  EXPECT_EQ(message.rfind("Unable to open SVG file /nonexistent-folder/x.svg", 0), 0u) << message;
  // A CSV export with no acquisition config fails even though its path could be written.
  EXPECT_FALSE(WriteScopeExport("/tmp/x.csv", std::nullopt, plot, list, message));
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/x.csv"));
}

}  // namespace
