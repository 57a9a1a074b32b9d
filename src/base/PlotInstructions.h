#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/PlotAxis.h"

// The display list a plot fills while it draws and an SVG writer reads back: a frame, and four
// chains (horizontal lines, vertical lines, texts, paths) kept in insertion order, each with
// its own read cursor. Coordinates are integer pixels; colours 0x00BBGGRR.
class CPlotInstructions {
 public:
  // A node of a chain; destroying a node destroys the rest of its chain (without recursion, so
  // a long chain cannot exhaust the stack).
  class CLinkList {
   public:
    CLinkList() = default;
    virtual ~CLinkList();
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;
    std::unique_ptr<CLinkList> next;
  };
  // Relative to the frame's origin; the length runs rightwards (horizontal) or downwards.
  class CLineLink : public CLinkList {
   public:
    int x = 0, y = 0, length = 0;
    uint32_t colour = 0;
  };
  // Stored as given, not relative to the origin; rotated texts turn by -90°.
  class CTextLink : public CLinkList {
   public:
    std::string text;
    int x = 0, y = 0;
    uint32_t colour = 0;
    uint8_t rotated = 0;
  };
  class CPathLink : public CLinkList {
   public:
    uint32_t colour = 0;
    std::vector<int> x, y;
  };

  // What the readers hand back: a copy of a node's values.
  struct Line {
    int x = 0, y = 0, length = 0;
    uint32_t colour = 0;
  };
  struct Text {
    std::string text;
    int x = 0, y = 0;
    uint32_t colour = 0;
    uint8_t rotated = 0;
  };
  struct Path {
    uint32_t colour = 0;
    std::vector<int> x, y;
  };

  struct Frame {
    int originX = 0, originY = 0, width = 0, height = 0;
    uint32_t topColour = 0, bottomColour = 0;
  };

  CPlotInstructions() = default;
  CPlotInstructions(const CPlotInstructions&) = delete;
  CPlotInstructions& operator=(const CPlotInstructions&) = delete;

  void SetFrame(const plot::PixelRect& rect, uint32_t topColour, uint32_t bottomColour);
  const Frame& GetFrame() const { return m_frame; }
  // A line that is neither vertical nor horizontal is not recorded.
  void AddLine(int x1, int y1, int x2, int y2, uint32_t colour);
  void AddText(std::string text, int x, int y, uint32_t colour, bool rotated);
  void BeginPath(uint32_t colour);
  // Ignored before the first BeginPath.
  void AddPathPoint(int x, int y);

  // The next node of each chain, advancing its cursor; nothing at the end.
  std::optional<Line> NextVerticalLine();
  std::optional<Line> NextHorizontalLine();
  std::optional<Text> NextText();
  std::optional<Path> NextPath();
  // Every cursor back to the first node.
  void Rewind();
  void Clear();

 private:
  struct Chain {
    std::unique_ptr<CLinkList> head;
    CLinkList* tail = nullptr;
    CLinkList* cursor = nullptr;
    bool started = false;
    void Append(std::unique_ptr<CLinkList> node);
    CLinkList* Next();
    void Clear();
  };

  Frame m_frame;
  Chain m_horizontal, m_vertical, m_texts, m_paths;
  CPathLink* m_currentPath = nullptr;
};
