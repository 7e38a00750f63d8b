#include "platform/ui/tools/ExamplePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/tools/PixelFont.h"

namespace {

constexpr int kWidth = 469;
constexpr int kHeight = 203;
constexpr int kSub = 4;  // supersampling per axis

struct Colour {
  uint8_t r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kFrame{150, 150, 150};
constexpr Colour kHeading{20, 50, 130};
constexpr Colour kCaseFill{236, 242, 252};
constexpr Colour kCaseEdge{170, 185, 215};
constexpr Colour kBlack{20, 20, 20};
constexpr Colour kForm{30, 70, 160};
constexpr Colour kExample{170, 20, 20};

// Drawn at kSub times the size, then averaged down: smooth edges at any scale.
class Canvas {
 public:
  Canvas() : w_(kWidth * kSub), h_(kHeight * kSub), px_(static_cast<size_t>(w_) * h_, kWhite) {}

  // Fills the rectangle given in picture pixels (fractions allowed).
  void Fill(double x, double y, double w, double h, Colour c) {
    const int x0 = std::max(0, static_cast<int>(std::lround(x * kSub)));
    const int y0 = std::max(0, static_cast<int>(std::lround(y * kSub)));
    const int x1 = std::min(w_, static_cast<int>(std::lround((x + w) * kSub)));
    const int y1 = std::min(h_, static_cast<int>(std::lround((y + h) * kSub)));
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx) px_[static_cast<size_t>(yy) * w_ + xx] = c;
  }
  void Box(double x, double y, double w, double h, double line, Colour edge, Colour fill) {
    Fill(x, y, w, h, edge);
    Fill(x + line, y + line, w - 2 * line, h - 2 * line, fill);
  }
  // Text in the pixel font, each font pixel `scale` picture pixels; bold widens each stroke.
  double Text(double x, double y, double scale, const std::string& text, Colour c, bool bold = false) {
    for (size_t i = 0; i < text.size(); ++i) {
      const double cx = x + static_cast<double>(i) * pixelfont::kAdvance * scale;
      for (int r = 0; r < pixelfont::kRows; ++r) {
        const uint8_t row = pixelfont::GlyphRow(text[i], r);
        for (int col = 0; col < pixelfont::kColumns; ++col)
          if ((row >> (pixelfont::kColumns - 1 - col)) & 1u)
            Fill(cx + col * scale, y + r * scale, scale * (bold ? 1.5 : 1.0), scale, c);
      }
    }
    return static_cast<double>(text.size()) * pixelfont::kAdvance * scale;
  }
  static double TextWidth(const std::string& text, double scale) {
    return static_cast<double>(text.size()) * pixelfont::kAdvance * scale - scale;
  }

  plat::RgbImage Image() const {
    plat::RgbImage img;
    img.width = kWidth;
    img.height = kHeight;
    img.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        unsigned sum[3] = {0, 0, 0};
        for (int sy = 0; sy < kSub; ++sy) {
          for (int sx = 0; sx < kSub; ++sx) {
            const Colour& c = px_[static_cast<size_t>(y * kSub + sy) * w_ + x * kSub + sx];
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
          }
        }
        uint8_t* p = &img.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((sum[k] + kSub * kSub / 2) / (kSub * kSub));
      }
    }
    return img;
  }

 private:
  int w_, h_;
  std::vector<Colour> px_;
};

struct Case {
  const char* title;
  const char* form;
  const char* example;
};

}  // namespace

plat::RgbImage DrawErrorCodeExample() {
  Canvas c;
  c.Box(0, 0, kWidth, kHeight, 1, kFrame, kWhite);

  const std::string heading = "Error Code Classification";
  const double headingScale = 2.0;
  const double hx = (kWidth - Canvas::TextWidth(heading, headingScale)) / 2;
  c.Text(hx, 7, headingScale, heading, kHeading, true);
  c.Fill(hx, 24, Canvas::TextWidth(heading, headingScale), 1.5, kHeading);

  const Case cases[] = {
      {"Case 1 : Normal Case", "(Major Procedure)/(Sub Error/DLL API. Error Reason)",
       "Ex : Pretest Fail(30)/(06/05.01)GPIO Setting Fail"},
      {"Case 2 : QC, or Fail without DLL API", "(Major Procedure/Sub Error)", "Ex : QC Fail(62)/(53)FW Version Fail"},
  };
  const double scale = 1.4;
  double top = 32;
  for (const Case& k : cases) {
    c.Box(6, top, kWidth - 12, 78, 1, kCaseEdge, kCaseFill);
    c.Text(14, top + 7, 1.5, k.title, kBlack, true);
    c.Text(22, top + 28, scale, k.form, kForm);
    c.Text(22, top + 52, scale, k.example, kExample, true);
    top += 86;
  }
  return c.Image();
}
