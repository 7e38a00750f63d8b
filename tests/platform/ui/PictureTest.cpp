// JPEG pictures through libjpeg, the built-in pictures, and grabbing a form to PNG.
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/Jpeg.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Vcl.h"
#include "support/TestSupport.h"

namespace {

// Four 8 x 8 blocks in red, green, blue and white: survives JPEG within a margin.
plat::RgbImage Quadrants(int size) {
  plat::RgbImage img;
  img.width = img.height = size;
  img.rgb.resize(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Rows follow each other without padding, three bytes a pixel: at size 32, pixel (4, 27)
      // starts at (27 * 32 + 4) * 3 = 2604.
      uint8_t* p = &img.rgb[(y * size + x) * 3];
      // The lower half adds 2 and the right half adds 1, so (27, 4) at size 32 gives 1, green.
      const int q = (y >= size / 2) * 2 + (x >= size / 2);
      const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      std::copy_n(colours[q], 3, p);
    }
  }
  return img;
}

bool Near(int32_t rgb, int r, int g, int b) {
  // JPEG is lossy, so each channel may be off by up to 24. A Pixel result of -1 has all bits set
  // and would pass here as white, so this check alone does not prove that a point lies inside the
  // picture.
  auto close = [](int a, int e) { return std::abs(a - e) <= 24; };
  return close((rgb >> 16) & 0xFF, r) && close((rgb >> 8) & 0xFF, g) && close(rgb & 0xFF, b);
}

TEST(JpegTest, EncodeThenDecodeKeepsSizeAndColours) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(plat::EncodeJpeg(Quadrants(32), 95, &jpeg));
  ASSERT_GT(jpeg.size(), 100u);
  // A JPEG stream starts with the bytes FF D8, the start-of-image marker.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  TPicture pic;
  int changes = 0;
  pic.OnChange = [&] { ++changes; };
  ASSERT_TRUE(pic.LoadJpeg(jpeg.data(), jpeg.size()));
  // One successful load reports one change, however many properties it alters.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pic.Width(), 32);
  EXPECT_EQ(pic.Height(), 32);
  // The samples lie four pixels from the outer edges, well away from the colour borders at 16,
  // where compression mixes neighbouring colours.
  EXPECT_TRUE(Near(pic.Pixel(4, 4), 255, 0, 0));
  EXPECT_TRUE(Near(pic.Pixel(27, 4), 0, 255, 0));
  EXPECT_TRUE(Near(pic.Pixel(4, 27), 0, 0, 255));
  EXPECT_TRUE(Near(pic.Pixel(27, 27), 255, 255, 255));
  // Columns run from 0 to 31, so 32 is the first one outside.
  EXPECT_EQ(pic.Pixel(32, 0), -1);
}

TEST(JpegTest, BrokenDataFailsAndKeepsThePicture) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(plat::EncodeJpeg(Quadrants(16), 90, &jpeg));
  TPicture pic;
  ASSERT_TRUE(pic.LoadJpeg(jpeg.data(), jpeg.size()));
  const std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34, 0x56};
  std::string err;
  plat::RgbImage out;
  EXPECT_FALSE(plat::DecodeJpeg(garbage.data(), garbage.size(), &out, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(pic.LoadJpeg(garbage.data(), garbage.size()));
  // No data at all is a failed load too, not a way to empty the picture; Clear does that.
  EXPECT_FALSE(pic.LoadJpeg(nullptr, 0));
  EXPECT_EQ(pic.Width(), 16) << "a failed load leaves the picture as it was";
}

TEST(JpegTest, LoadFromFileAndMissingFile) {
  fktest::ScratchDir dir("jpeg");
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(plat::EncodeJpeg(Quadrants(24), 90, &jpeg));
  const auto path = dir.Write("Pic.jpg", std::string(jpeg.begin(), jpeg.end()));
  TPicture pic;
  EXPECT_TRUE(pic.LoadFromFile(path.string()));
  EXPECT_EQ(pic.Height(), 24);
  EXPECT_FALSE(pic.LoadFromFile((dir.path() / "missing.jpg").string()));
  pic.Clear();
  EXPECT_TRUE(pic.Empty());
}

TEST(JpegTest, BuiltInIconsAreJpegPictures) {
  for (const char* name : {"MSGBOX_ERROR", "MSGBOX_WARNING", "MSGBOX_INFORMATION", "MSGBOX_QUESTION"}) {
    SCOPED_TRACE(name);
    const plat::UiResource* r = plat::FindUiResource(name);
    ASSERT_NE(r, nullptr);
    TPicture pic;
    ASSERT_TRUE(pic.LoadFromResourceName(name));
    EXPECT_EQ(pic.Width(), 64);
    EXPECT_EQ(pic.Height(), 64);
    EXPECT_TRUE(Near(pic.Pixel(0, 0), 255, 255, 255)) << "white corners";
  }
  // The lookup ignores case, and an unknown name gives null.
  EXPECT_NE(plat::FindUiResource("msgbox_error"), nullptr);
  EXPECT_EQ(plat::FindUiResource("NOPE"), nullptr);
  TPicture error, info;
  error.LoadFromResourceName("MSGBOX_ERROR");
  info.LoadFromResourceName("MSGBOX_INFORMATION");
  // Both icons are sampled at the same point, so a lookup that returned one picture for every name
  // would fail here.
  EXPECT_TRUE(Near(error.Pixel(10, 32), 208, 32, 32));
  EXPECT_TRUE(Near(info.Pixel(10, 32), 30, 90, 200));
}

TEST(GrabTest, FormToPngWithFrameAndStretchedImage) {
  TForm f(nullptr);
  f.SetBorderStyle(bsDialog);
  f.SetCaption("Grab");
  f.SetClientWidth(120);
  f.SetClientHeight(80);
  auto* img = new TImage(&f, &f);
  img->SetBounds(10, 10, 32, 32);
  // The icon is 64 x 64 and the control 32 x 32, so stretching halves it.
  img->SetStretch(true);
  img->Picture()->LoadFromResourceName("MSGBOX_ERROR");
  const auto dir = fktest::BuildDir() / "screenshots";
  std::filesystem::create_directories(dir);
  const auto path = dir / "GrabTest.png";
  // A file left by an earlier run would otherwise let the checks below pass without a new grab.
  std::filesystem::remove(path);
  f.Show();
  ASSERT_TRUE(f.GrabToPng(path.string()));
  f.Hide();
  QImage png(QString::fromStdString(path.string()));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width(), f.Width());
  EXPECT_EQ(png.height(), f.Height());
  // The grab includes the frame, so client coordinates move by the border and the caption. Client
  // point (14, 26) is (4, 16) inside the image, which is about (8, 32) in the unscaled icon.
  const QColor c = png.pixelColor(kFormBorder + 10 + 4, kFormCaption + kFormBorder + 26);
  // The bounds are loose because scaling blends neighbouring pixels; they only tell red from the
  // white around it.
  EXPECT_GT(c.red(), 150);
  EXPECT_LT(c.green(), 90);
}

}  // namespace
