#pragma once
// A drawing surface for the pictures drawn at build time: rectangles, filled shapes and text
// in the pixel font, drawn at four times the size and averaged down for smooth edges.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Jpeg.h"

namespace pictures {

struct Colour {
  uint8_t r, g, b;
};

class Canvas {
 public:
  static constexpr int kSub = 4;  // supersampling per axis

  Canvas(int width, int height, Colour background = {255, 255, 255});

  // Fills the rectangle given in picture pixels (fractions allowed).
  void Fill(double x, double y, double w, double h, Colour c);
  void Box(double x, double y, double w, double h, double line, Colour edge, Colour fill);
  // Fills every point (in picture pixels) the shape says is inside it.
  void Shape(const std::function<bool(double x, double y)>& inside, Colour c);
  // Text in the pixel font, each font pixel `scale` picture pixels; bold widens each stroke.
  // Returns the width drawn.
  double Text(double x, double y, double scale, const std::string& text, Colour c, bool bold = false);
  static double TextWidth(const std::string& text, double scale);

  plat::RgbImage Image() const;

 private:
  int width_, height_, w_, h_;
  std::vector<Colour> px_;
};

}  // namespace pictures
