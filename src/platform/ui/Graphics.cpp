/*
 * Turns the forms' colours, fonts and pictures into their Qt counterparts and passes on their
 * changes. A TColor goes through ColorToRgb, which settles system colours and the two special
 * values, before ToQColor builds a QColor. The TFont and TPicture methods store first and call
 * OnChange afterwards, so a handler already reads the new state. JPEG data goes through the plat
 * decoders and FromRgb, other files through QImage; either way the picture ends up as a
 * Format_RGB32 image in Impl.
 */
#include "platform/ui/Graphics.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/os/Paths.h"
#include "platform/ui/Jpeg.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiPrivate.h"

namespace {

// The classic desktop scheme, 0x00RRGGBB, by system colour index.
constexpr int32_t kSystemColours[] = {
    0xC8C8C8, 0x3A6EA5, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0xB5B5B5, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

// Looks for each fragment anywhere in the lower-cased name, so "Courier New" matches "courier".
// The unsigned char cast keeps tolower defined for bytes above 127.
bool IsFixedPitchName(const std::string& name) {
  static const char* const kFixed[] = {"consolas", "courier", "lucida console", "fixedsys", "terminal", "mono"};
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* f : kFixed) {
    if (lower.find(f) != std::string::npos) return true;
  }
  return false;
}

// Copies row by row because QImage pads each scan line to a multiple of 4 bytes: a row 5 pixels
// wide takes 15 bytes in img.rgb but 16 in the QImage.
QImage FromRgb(const plat::RgbImage& img) {
  QImage q(img.width, img.height, QImage::Format_RGB888);
  for (int y = 0; y < img.height; ++y) {
    std::copy_n(img.rgb.data() + static_cast<size_t>(y) * img.width * 3, img.width * 3, q.scanLine(y));
  }
  return q.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int32_t ColorToRgb(TColor color) {
  const uint32_t c = static_cast<uint32_t>(color);
  // Tested first, since the swap at the end would turn clNone into white and clDefault into black.
  // No real colour is negative, so -1 stays distinct.
  if (color == clNone || color == clDefault) return -1;
  // A top byte of FF marks a system colour and the low byte is its index: clBtnFace, 0xFF00000F,
  // reads entry 15, 0xF0F0F0. An index past the table gives black.
  if ((c & 0xFF000000u) == 0xFF000000u) {
    const uint32_t i = c & 0xFFu;
    return i < std::size(kSystemColours) ? kSystemColours[i] : 0;
  }
  // Red and blue change places and green stays: clMaroon 0x000080 becomes 0x800000.
  return static_cast<int32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

QColor ToQColor(TColor color) {
  const int32_t rgb = ColorToRgb(color);
  if (rgb < 0) return QColor();
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QFont ToQFont(const TFont& font) {
  QFont f(ToQt(font.Name()));
  // Qt takes only a positive pixel size, so the sign is dropped and a height of 0 falls back to
  // 11, the size of TFont's default.
  const int px = std::abs(font.Height());
  f.setPixelSize(px > 0 ? px : 11);
  f.setBold(font.Style() & fsBold);
  f.setItalic(font.Style() & fsItalic);
  f.setUnderline(font.Style() & fsUnderline);
  f.setStrikeOut(font.Style() & fsStrikeOut);
  if (IsFixedPitchName(font.Name())) {
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
  }
  return f;
}

TFont::TFont() = default;

void TFont::Changed() {
  if (OnChange) OnChange();
}

void TFont::SetName(const std::string& name) {
  name_ = name;
  Changed();
}

void TFont::SetHeight(int height) {
  height_ = height;
  Changed();
}

// A point is 96/72 pixels here, so the default height of -11 gives 8.25, rounded to 8; SetSize(8)
// computes 10.67 and stores -11 again.
int TFont::Size() const { return static_cast<int>(std::lround(-height_ * 72.0 / 96.0)); }

void TFont::SetSize(int points) {
  height_ = -static_cast<int>(std::lround(points * 96.0 / 72.0));
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TFont::Assign(const TFont& other) {
  name_ = other.name_;
  height_ = other.height_;
  style_ = other.style_;
  color_ = other.color_;
  Changed();
}

bool TFont::operator==(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_;
}

TPicture::TPicture() : d_(std::make_unique<Impl>()) {}
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange();
}

bool TPicture::LoadJpeg(const void* data, size_t size) {
  plat::RgbImage img;
  if (!plat::DecodeJpeg(data, size, &img)) return false;
  d_->image = FromRgb(img);
  Changed();
  return true;
}

bool TPicture::LoadJpegFile(const std::string& path) {
  plat::RgbImage img;
  if (!plat::DecodeJpegFile(plat::ResolvePath(path), &img)) return false;
  d_->image = FromRgb(img);
  Changed();
  return true;
}

bool TPicture::LoadFromFile(const std::string& path) {
  std::ifstream f(plat::ResolvePath(path), std::ios::binary);
  if (!f) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // JPEG (FF D8) always through the IJG decoder; bitmaps and PNG through the toolkit.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8) {
    return LoadJpeg(bytes.data(), bytes.size());
  }
  QImage q;
  if (!q.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) return false;
  d_->image = q.convertToFormat(QImage::Format_RGB32);
  Changed();
  return true;
}

bool TPicture::LoadFromResourceName(const std::string& name) {
  const plat::UiResource* r = plat::FindUiResource(name);
  return r && LoadJpeg(r->data, r->size);
}

void TPicture::Assign(const TPicture* other) {
  // Assigning a picture to itself does not notify; a null source empties the picture and does.
  if (other == this) return;
  d_->image = other ? other->d_->image : QImage();
  Changed();
}

void TPicture::Clear() {
  d_->image = QImage();
  Changed();
}

int TPicture::Width() const { return d_->image.width(); }
int TPicture::Height() const { return d_->image.height(); }
bool TPicture::Empty() const { return d_->image.isNull(); }

int32_t TPicture::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return -1;
  // An RGB32 pixel carries FF in its top byte, which would make the result negative and hard to
  // tell from the -1 for outside; the mask removes it.
  return static_cast<int32_t>(d_->image.pixel(x, y) & 0xFFFFFF);
}
