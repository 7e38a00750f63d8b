/*
 * Draws three small pictures from code, each on its own Canvas, and returns each one averaged down
 * to a plat::RgbImage. Coordinates are picture pixels from the top left. A later call paints over
 * an earlier one, so each picture is built from its background to its details and the order of the
 * calls matters. No state is kept between calls.
 */
#include "platform/ui/tools/AboutPictures.h"

#include <cmath>

#include "platform/ui/tools/Canvas.h"

namespace {

using pictures::Canvas;
using pictures::Colour;

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kNavy{22, 48, 110};
constexpr Colour kChip{40, 40, 48};
constexpr Colour kPin{200, 170, 70};
constexpr Colour kLight{225, 232, 245};
constexpr Colour kBoard{30, 120, 70};
constexpr Colour kBoardEdge{20, 80, 45};
constexpr Colour kGrey{150, 155, 165};
constexpr Colour kDark{70, 72, 80};
constexpr Colour kLed{60, 210, 90};
constexpr Colour kRed{210, 50, 40};

// A rectangle with rounded corners of radius r.
bool InRounded(double x, double y, double l, double t, double w, double h, double r) {
  if (x < l || y < t || x > l + w || y > t + h) return false;
  // Moves the point to the nearest spot of the rectangle inset by r, so the distance test rounds
  // only the corners. r must be at most half of w and of h.
  const double cx = x < l + r ? l + r : x > l + w - r ? l + w - r : x;
  const double cy = y < t + r ? t + r : y > t + h - r ? t + h - r : y;
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

void Rounded(Canvas& c, double l, double t, double w, double h, double r, Colour colour) {
  c.Shape([=](double x, double y) { return InRounded(x, y, l, t, w, h, r); }, colour);
}

}  // namespace

plat::RgbImage DrawAboutLogo() {
  constexpr int kSize = 116;
  Canvas c(kSize, kSize);
  Rounded(c, 2, 2, kSize - 4, kSize - 4, 16, kNavy);
  // A controller chip with its pins on all four sides.
  for (int i = 0; i < 6; ++i) {
    // Pins start at 31, 41 and so on to 81 and are 4 wide, so a row spans 31 to 85, centred on 58.
    const double at = 31 + i * 10;
    c.Fill(at, 18, 4, 8, kPin);
    c.Fill(at, 90, 4, 8, kPin);
    c.Fill(18, at, 8, 4, kPin);
    c.Fill(90, at, 8, 4, kPin);
  }
  Rounded(c, 26, 26, 64, 64, 5, kChip);
  c.Shape([](double x, double y) { return std::hypot(x - 33, y - 33) < 2.5; }, kLight);
  // The width is 2 * 6 * 4 - 4 = 44, so the text starts at 36.
  c.Text(58 - Canvas::TextWidth("QN", 4) / 2, 34, 4, "QN", kWhite, true);
  c.Text(58 - Canvas::TextWidth("4817LV", 1.6) / 2, 72, 1.6, "4817LV", kLight);
  return c.Image();
}

plat::RgbImage DrawAboutDrive() {
  Canvas c(92, 48);
  // An M.2 drive: board, connector fingers with the key notch, controller and two flash packages.
  c.Box(4, 12, 84, 26, 1, kBoardEdge, kBoard);
  for (int i = 0; i < 9; ++i) c.Fill(5.5, 14.5 + i * 2.5, 3, 1.5, kPin);
  // Covers the sixth finger, at 27 to 28.5, so it has to follow the loop.
  c.Fill(4, 27, 5, 2, kWhite);
  c.Box(14, 17, 16, 16, 1, kDark, kChip);
  c.Box(36, 16, 22, 18, 1, kDark, kChip);
  c.Box(62, 16, 22, 18, 1, kDark, kChip);
  c.Shape([](double x, double y) { return std::hypot(x - 85, y - 25) < 2.2; }, kWhite);
  for (double l : {36.0, 62.0}) c.Shape([l](double x, double y) { return std::hypot(x - (l + 4), y - 20) < 1.4; }, kGrey);
  return c.Image();
}

plat::RgbImage DrawAboutStation() {
  Canvas c(92, 48);
  // A fixture: its base with four slots, each with a drive and a pass or fail lamp.
  Rounded(c, 2, 6, 88, 38, 4, kGrey);
  for (int s = 0; s < 4; ++s) {
    // Slots start at 8, 28, 48 and 68.
    const double l = 8 + s * 20;
    c.Box(l, 11, 16, 22, 1, kDark, kChip);
    c.Fill(l + 3, 13, 10, 16, kBoard);
    c.Shape([l](double x, double y) { return std::hypot(x - (l + 8), y - 38) < 2.6; }, s == 2 ? kRed : kLed);
  }
  return c.Image();
}
