/*
 * Estimates text boxes from a fixed per-character width table and writes each painter call as one
 * SVG element line in m_body. Document wraps the collected body in an svg root whose size and
 * viewBox both equal the constructor's width and height, so one SVG unit is one pixel.
 */
#include "base/PlotPainter.h"

#include <cstdio>

#include "base/XmlEscape.h"

namespace plot {

namespace {

// Widths in thousandths of the font's pixel size, near a bold sans-serif face.
int CharacterWidth(char c) {
  if (c >= '0' && c <= '9') return 580;
  if (c == '.' || c == ',' || c == ' ' || c == 'i' || c == 'l' || c == '(' || c == ')') return 300;
  if (c == '-') return 360;
  if (c >= 'A' && c <= 'Z') return c == 'M' || c == 'W' ? 880 : 740;
  if (c == 'm' || c == 'w') return 900;
  return 600;
}

std::string Number(int value) { return std::to_string(value); }

}  // namespace

Size TextExtent(std::string_view text, const Font& font) {
  const int pixels = FontPixels(font.points);
  long width = 0;
  for (const char c : text) width += CharacterWidth(c);
  // Example: "10" in a 9 point bold font is 12 pixels high. Its width is 580 + 580 = 1160, 1218
  // when bold, and times 12 that is 14616, rounded up to 15 pixels. The height is 12 × 6 / 5 + 1 =
  // 15.
  if (font.bold) width = width * 21 / 20;
  return {static_cast<int>((width * pixels + 999) / 1000), pixels * 6 / 5 + 1};
}

std::string SvgColour(uint32_t colour) {
  char text[8];
  // The low byte is red, so 0x00FF8000 becomes "#0080FF". The buffer holds those seven characters
  // and the terminator.
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return text;
}

CSvgPlotPainter::CSvgPlotPainter(int width, int height) : m_width(width), m_height(height) {}

void CSvgPlotPainter::Append(const std::string& element) { m_body += element + "\r\n"; }

void CSvgPlotPainter::FillGradient(const PixelRect& r, uint32_t top, uint32_t bottom) {
  // A fresh id for each call keeps every gradient in one document distinct. The gradient runs from
  // the box's top to its bottom.
  const std::string id = "g" + Number(++m_gradients);
  Append("<defs><linearGradient id=\"" + id + "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"" +
         SvgColour(top) + "\"/><stop offset=\"1\" stop-color=\"" + SvgColour(bottom) + "\"/></linearGradient></defs>");
  Append("<rect x=\"" + Number(r.left) + "\" y=\"" + Number(r.top) + "\" width=\"" + Number(r.width) + "\" height=\"" +
         Number(r.height) + "\" fill=\"url(#" + id + ")\"/>");
}

void CSvgPlotPainter::Line(Point a, Point b, uint32_t colour, int width, PenStyle style) {
  Append("<line x1=\"" + Number(a.x) + "\" y1=\"" + Number(a.y) + "\" x2=\"" + Number(b.x) + "\" y2=\"" + Number(b.y) +
         "\" stroke=\"" + SvgColour(colour) + "\" stroke-width=\"" + Number(width) + "\"" +
         (style == PenStyle::kDotted ? " stroke-dasharray=\"1 2\"" : "") + "/>");
}

void CSvgPlotPainter::Polyline(std::span<const Point> points, uint32_t colour, int width) {
  if (points.empty()) return;
  std::string list;
  for (const Point& p : points) list += (list.empty() ? "" : " ") + Number(p.x) + "," + Number(p.y);
  Append("<polyline points=\"" + list + "\" fill=\"none\" stroke=\"" + SvgColour(colour) + "\" stroke-width=\"" +
         Number(width) + "\" stroke-linejoin=\"round\"/>");
}

void CSvgPlotPainter::Text(std::string_view text, Point topLeft, const Font& font, uint32_t colour, bool rotated) {
  const int pixels = FontPixels(font.points);
  // SVG places text by its baseline, so the estimated ascent is added to the box's top.
  const int ascent = pixels * 9 / 10;
  const std::string style = "font-family=\"" + XmlEscape(font.family) + "\" font-size=\"" + Number(pixels) +
                            "\" font-weight=\"" + (font.bold ? "bold" : "normal") + "\" fill=\"" + SvgColour(colour) +
                            "\"";
  if (!rotated) {
    Append("<text x=\"" + Number(topLeft.x) + "\" y=\"" + Number(topLeft.y + ascent) + "\" " + style + ">" +
           XmlEscape(text) + "</text>");
    return;
  }
  // Turned about its start at the bottom left of the box, reading upwards.
  const int x = topLeft.x + ascent;
  // After the −90° turn the baseline runs upwards from (x, y). x sits the ascent right of the
  // box's left edge and y sits the estimated text width below its top, so the text ends at the
  // box's top.
  const int y = topLeft.y + TextExtent(text, font).width;
  Append("<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" transform=\"rotate(-90 " + Number(x) + " " +
         Number(y) + ")\" " + style + ">" + XmlEscape(text) + "</text>");
}

std::string CSvgPlotPainter::Document() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         Number(m_width) + "\" height=\"" + Number(m_height) + "\" viewBox=\"0 0 " + Number(m_width) + " " +
         Number(m_height) + "\">\r\n" + m_body + "</svg>\r\n";
}

}  // namespace plot
