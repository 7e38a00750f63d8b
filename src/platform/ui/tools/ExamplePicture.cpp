/*
 * Draws a framed picture with a centred, underlined heading and one box for each entry of a small
 * table of texts. All positions are fixed picture pixels, so a longer text or another case needs
 * the layout checked by hand.
 */
#include "platform/ui/tools/ExamplePicture.h"

#include <string>

#include "platform/ui/tools/Canvas.h"

namespace {

using pictures::Canvas;
using pictures::Colour;

constexpr int kWidth = 469;
constexpr int kHeight = 203;

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kFrame{150, 150, 150};
constexpr Colour kHeading{20, 50, 130};
constexpr Colour kCaseFill{236, 242, 252};
constexpr Colour kCaseEdge{170, 185, 215};
constexpr Colour kBlack{20, 20, 20};
constexpr Colour kForm{30, 70, 160};
constexpr Colour kExample{170, 20, 20};

struct Case {
  const char* title;
  const char* form;
  const char* example;
};

}  // namespace

plat::RgbImage DrawErrorCodeExample() {
  Canvas c(kWidth, kHeight);
  c.Box(0, 0, kWidth, kHeight, 1, kFrame, kWhite);

  const std::string heading = "Error Code Classification";
  const double headingScale = 2.0;
  // The heading has 25 characters, so its width is 25 * 6 * 2 - 2 = 298 and it starts at 85.5.
  const double hx = (kWidth - Canvas::TextWidth(heading, headingScale)) / 2;
  c.Text(hx, 7, headingScale, heading, kHeading, true);
  c.Fill(hx, 24, Canvas::TextWidth(heading, headingScale), 1.5, kHeading);

  const Case cases[] = {
      {"Case 1 : Normal Case", "(Major Procedure)/(Sub Error/DLL API. Error Reason)",
       "Ex : Pretest Fail(30)/(06/05.01)GPIO Setting Fail"},
      {"Case 2 : QC, or Fail without DLL API", "(Major Procedure/Sub Error)", "Ex : QC Fail(62)/(53)FW Version Fail"},
  };
  const double scale = 1.4;
  // Boxes are 78 high and 86 apart, at 32 and 118. The second ends at 196 of 203, which leaves no
  // room for a third.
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
