/*
 * Paints into a buffer that is kSub times finer than the picture on each axis, and Image averages
 * each block of kSub by kSub cells into one pixel. Painting overwrites without blending, so soft
 * edges come only from that averaging. Text and boxes are made of Fill calls, while Shape tests
 * the cells itself.
 */
#include "platform/ui/tools/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/tools/PixelFont.h"

namespace pictures {

// px_ is sized from w_ and h_, so those must stay declared before it in the class.
Canvas::Canvas(int width, int height, Colour background)
    : width_(width), height_(height), w_(width * kSub), h_(height * kSub),
      px_(static_cast<size_t>(w_) * h_, background) {}

void Canvas::Fill(double x, double y, double w, double h, Colour c) {
  // Edges round to the nearest cell and are clipped to the canvas: with kSub 4, x 14.5 becomes
  // cell 58. An empty or negative size paints nothing.
  const int x0 = std::max(0, static_cast<int>(std::lround(x * kSub)));
  const int y0 = std::max(0, static_cast<int>(std::lround(y * kSub)));
  const int x1 = std::min(w_, static_cast<int>(std::lround((x + w) * kSub)));
  const int y1 = std::min(h_, static_cast<int>(std::lround((y + h) * kSub)));
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) px_[static_cast<size_t>(yy) * w_ + xx] = c;
}

void Canvas::Box(double x, double y, double w, double h, double line, Colour edge, Colour fill) {
  Fill(x, y, w, h, edge);
  Fill(x + line, y + line, w - 2 * line, h - 2 * line, fill);
}

void Canvas::Shape(const std::function<bool(double x, double y)>& inside, Colour c) {
  // Calls the predicate for every cell at its centre, so the cost depends on the canvas and not on
  // the shape.
  for (int yy = 0; yy < h_; ++yy)
    for (int xx = 0; xx < w_; ++xx)
      if (inside((xx + 0.5) / kSub, (yy + 0.5) / kSub)) px_[static_cast<size_t>(yy) * w_ + xx] = c;
}

double Canvas::Text(double x, double y, double scale, const std::string& text, Colour c, bool bold) {
  for (size_t i = 0; i < text.size(); ++i) {
    const double cx = x + static_cast<double>(i) * pixelfont::kAdvance * scale;
    for (int r = 0; r < pixelfont::kRows; ++r) {
      const uint8_t row = pixelfont::GlyphRow(text[i], r);
      for (int col = 0; col < pixelfont::kColumns; ++col)
        if ((row >> (pixelfont::kColumns - 1 - col)) & 1u)
          Fill(cx + col * scale, y + r * scale, scale * (bold ? 1.5 : 1.0), scale, c);
    }
  }
  // Counts the gap after the last character, which TextWidth leaves out.
  return static_cast<double>(text.size()) * pixelfont::kAdvance * scale;
}

double Canvas::TextWidth(const std::string& text, double scale) {
  return static_cast<double>(text.size()) * pixelfont::kAdvance * scale - scale;
}

plat::RgbImage Canvas::Image() const {
  plat::RgbImage img;
  img.width = width_;
  img.height = height_;
  img.rgb.resize(static_cast<size_t>(width_) * height_ * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Colour& c = px_[static_cast<size_t>(y * kSub + sy) * w_ + x * kSub + sx];
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      uint8_t* p = &img.rgb[(static_cast<size_t>(y) * width_ + x) * 3];
      // Adding half the divisor rounds to nearest: sixteen cells of 255 sum to 4080, and (4080 +
      // 8) / 16 is 255.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((sum[k] + kSub * kSub / 2) / (kSub * kSub));
    }
  }
  return img;
}

}  // namespace pictures
