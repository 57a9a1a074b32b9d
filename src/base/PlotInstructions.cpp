/*
 * Each Add call wraps its values in a node and appends it to one of four singly linked chains. The
 * chains own their nodes through unique_ptr and keep a raw tail pointer, so appending never walks
 * the chain. The Next readers step along a chain with its cursor and hand back copies of the
 * node's values. Rewind restarts every walk, and Clear drops all nodes.
 */
#include "base/PlotInstructions.h"

#include <utility>

// Each step moves a node's successor out before that node is destroyed, so every destructor runs
// with an empty next and the chain is freed in a loop rather than by recursion.
CPlotInstructions::CLinkList::~CLinkList() {
  std::unique_ptr<CLinkList> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

void CPlotInstructions::Chain::Append(std::unique_ptr<CLinkList> node) {
  // The raw pointer is taken before the move empties node.
  CLinkList* raw = node.get();
  if (tail == nullptr)
    head = std::move(node);
  else
    tail->next = std::move(node);
  tail = raw;
}

CPlotInstructions::CLinkList* CPlotInstructions::Chain::Next() {
  // The first call after a reset returns head. Once the end is reached the cursor stays null, so
  // nodes appended afterwards are not returned until Rewind.
  cursor = started ? (cursor != nullptr ? cursor->next.get() : nullptr) : head.get();
  started = true;
  return cursor;
}

void CPlotInstructions::Chain::Clear() {
  head.reset();
  tail = nullptr;
  cursor = nullptr;
  started = false;
}

void CPlotInstructions::SetFrame(const plot::PixelRect& rect, uint32_t topColour, uint32_t bottomColour) {
  m_frame = {rect.left, rect.top, rect.width, rect.height, topColour, bottomColour};
}

void CPlotInstructions::AddLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  auto line = std::make_unique<CLineLink>();
  // Only the frame origin current at the time of the call is subtracted, so lines added before
  // SetFrame keep absolute coordinates.
  line->x = x1 - m_frame.originX;
  line->y = y1 - m_frame.originY;
  line->colour = colour;
  // A single point (x1 == x2 and y1 == y2) counts as vertical with length 0. The length is
  // negative when the end lies above or left of the start.
  if (x1 == x2) {
    line->length = y2 - y1;
    m_vertical.Append(std::move(line));
  } else if (y1 == y2) {
    line->length = x2 - x1;
    m_horizontal.Append(std::move(line));
  }
}

void CPlotInstructions::AddText(std::string text, int x, int y, uint32_t colour, bool rotated) {
  auto node = std::make_unique<CTextLink>();
  node->text = std::move(text);
  node->x = x;
  node->y = y;
  node->colour = colour;
  node->rotated = rotated ? 1 : 0;
  m_texts.Append(std::move(node));
}

void CPlotInstructions::BeginPath(uint32_t colour) {
  auto path = std::make_unique<CPathLink>();
  path->colour = colour;
  // The raw pointer stays valid while the chain owns the node; Clear resets it together with the
  // chain.
  m_currentPath = path.get();
  m_paths.Append(std::move(path));
}

void CPlotInstructions::AddPathPoint(int x, int y) {
  if (m_currentPath == nullptr) return;
  m_currentPath->x.push_back(x);
  m_currentPath->y.push_back(y);
}

std::optional<CPlotInstructions::Line> CPlotInstructions::NextVerticalLine() {
  const auto* node = static_cast<const CLineLink*>(m_vertical.Next());
  if (node == nullptr) return std::nullopt;
  return Line{node->x, node->y, node->length, node->colour};
}

std::optional<CPlotInstructions::Line> CPlotInstructions::NextHorizontalLine() {
  const auto* node = static_cast<const CLineLink*>(m_horizontal.Next());
  if (node == nullptr) return std::nullopt;
  return Line{node->x, node->y, node->length, node->colour};
}

std::optional<CPlotInstructions::Text> CPlotInstructions::NextText() {
  const auto* node = static_cast<const CTextLink*>(m_texts.Next());
  if (node == nullptr) return std::nullopt;
  return Text{node->text, node->x, node->y, node->colour, node->rotated};
}

std::optional<CPlotInstructions::Path> CPlotInstructions::NextPath() {
  const auto* node = static_cast<const CPathLink*>(m_paths.Next());
  if (node == nullptr) return std::nullopt;
  return Path{node->colour, node->x, node->y};
}

void CPlotInstructions::Rewind() {
  for (Chain* chain : {&m_horizontal, &m_vertical, &m_texts, &m_paths}) {
    chain->cursor = nullptr;
    chain->started = false;
  }
}

void CPlotInstructions::Clear() {
  for (Chain* chain : {&m_horizontal, &m_vertical, &m_texts, &m_paths}) chain->Clear();
  m_currentPath = nullptr;
}
