/*
 * Checks how CPlotInstructions stores a plot: lines are kept relative to the frame and split into
 * vertical and horizontal queues, texts and paths keep their given coordinates and order, each
 * Next call returns empty at its queue's end, Rewind restarts reading and Clear empties
 * everything.
 */
#include <gtest/gtest.h>

#include "base/PlotInstructions.h"

namespace {

TEST(PlotInstructions, LinesAreRelativeToTheFrameAndSortedByDirection) {
  CPlotInstructions list;
  list.SetFrame({10, 20, 300, 200}, 0x111111, 0x222222);
  list.AddLine(50, 30, 50, 130, 0xFF);   // vertical
  list.AddLine(15, 60, 215, 60, 0xFF00); // horizontal
  list.AddLine(0, 0, 5, 5, 0x1);         // slanted: dropped
  list.AddLine(40, 90, 40, 70, 0x3);     // vertical, drawn upwards
  const auto v1 = list.NextVerticalLine();
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->x, 40);
  // Relative to the frame origin (10, 20): the line from (50, 30) to (50, 130) gives x 40, y 10
  // and length 130 - 30 = 100.
  EXPECT_EQ(v1->y, 10);
  EXPECT_EQ(v1->length, 100);
  const auto v2 = list.NextVerticalLine();
  ASSERT_TRUE(v2);
  // A line drawn upwards keeps its sign: 70 - 90 = -20.
  EXPECT_EQ(v2->length, -20);
  EXPECT_FALSE(list.NextVerticalLine());
  const auto h = list.NextHorizontalLine();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->x, 5);
  EXPECT_EQ(h->y, 40);
  EXPECT_EQ(h->length, 200);
  EXPECT_EQ(h->colour, 0xFF00u);
  EXPECT_FALSE(list.NextHorizontalLine());
  EXPECT_EQ(list.GetFrame().width, 300);
  EXPECT_EQ(list.GetFrame().bottomColour, 0x222222u);
}

TEST(PlotInstructions, TextsAndPathsKeepTheirOrderAndRewind) {
  CPlotInstructions list;
  list.SetFrame({10, 20, 300, 200}, 0, 0);
  list.AddPathPoint(1, 1);  // no path yet: ignored
  list.AddText("a", 12, 34, 7, false);
  list.AddText("b", 5, 6, 8, true);
  list.BeginPath(0xFF);
  list.AddPathPoint(1, 2);
  list.AddPathPoint(3, 4);
  list.BeginPath(0xFF00);
  // Not shifted by the frame: x stays 12, not 12 - 10.
  EXPECT_EQ(list.NextText()->x, 12) << "texts are stored as given";
  const auto b = list.NextText();
  EXPECT_EQ(b->text, "b");
  EXPECT_EQ(b->rotated, 1);
  EXPECT_FALSE(list.NextText());
  const auto p = list.NextPath();
  EXPECT_EQ(p->x, (std::vector<int>{1, 3}));
  EXPECT_EQ(p->y, (std::vector<int>{2, 4}));
  // The second BeginPath opens a path with no points.
  EXPECT_TRUE(list.NextPath()->x.empty());
  EXPECT_FALSE(list.NextPath());
  list.Rewind();
  EXPECT_EQ(list.NextText()->text, "a");
  list.Clear();
  EXPECT_FALSE(list.NextText());
  EXPECT_FALSE(list.NextPath());
}

TEST(PlotInstructions, ALongChainIsDestroyedWithoutRecursion) {
  auto list = std::make_unique<CPlotInstructions>();
  for (int i = 0; i < 500000; ++i) list->AddLine(i, 0, i, 10, 0);
  list.reset();
  SUCCEED();
}

}  // namespace
