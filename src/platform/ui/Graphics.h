#pragma once
// Colours, fonts and pictures with the vocabulary the forms use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// 0x00BBGGRR, or a system colour (0xFF0000nn), clNone, clDefault.
using TColor = int32_t;

inline constexpr TColor TColorSys(uint32_t index) { return static_cast<TColor>(0xFF000000u | index); }

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clScrollBar = TColorSys(0x00);
inline constexpr TColor clBackground = TColorSys(0x01);
inline constexpr TColor clActiveCaption = TColorSys(0x02);
inline constexpr TColor clInactiveCaption = TColorSys(0x03);
inline constexpr TColor clMenu = TColorSys(0x04);
inline constexpr TColor clWindow = TColorSys(0x05);
inline constexpr TColor clWindowFrame = TColorSys(0x06);
inline constexpr TColor clMenuText = TColorSys(0x07);
inline constexpr TColor clWindowText = TColorSys(0x08);
inline constexpr TColor clCaptionText = TColorSys(0x09);
inline constexpr TColor clActiveBorder = TColorSys(0x0A);
inline constexpr TColor clInactiveBorder = TColorSys(0x0B);
inline constexpr TColor clAppWorkSpace = TColorSys(0x0C);
inline constexpr TColor clHighlight = TColorSys(0x0D);
inline constexpr TColor clHighlightText = TColorSys(0x0E);
inline constexpr TColor clBtnFace = TColorSys(0x0F);
inline constexpr TColor clBtnShadow = TColorSys(0x10);
inline constexpr TColor clGrayText = TColorSys(0x11);
inline constexpr TColor clBtnText = TColorSys(0x12);
inline constexpr TColor clInactiveCaptionText = TColorSys(0x13);
inline constexpr TColor clBtnHighlight = TColorSys(0x14);
inline constexpr TColor cl3DDkShadow = TColorSys(0x15);
inline constexpr TColor cl3DLight = TColorSys(0x16);
inline constexpr TColor clInfoText = TColorSys(0x17);
inline constexpr TColor clInfoBk = TColorSys(0x18);
inline constexpr TColor clHotLight = TColorSys(0x1A);
inline constexpr TColor clGradientActiveCaption = TColorSys(0x1B);
inline constexpr TColor clGradientInactiveCaption = TColorSys(0x1C);
inline constexpr TColor clMenuHighlight = TColorSys(0x1D);
inline constexpr TColor clMenuBar = TColorSys(0x1E);

// The colour as 0x00RRGGBB (system colours by the classic scheme); -1 for clNone/clDefault.
int32_t ColorToRgb(TColor color);

// Font styles, combined as a bit set.
using TFontStyles = uint8_t;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

// A control's font. Height < 0 is the character height in pixels (as the forms give it),
// Size the height in points at 96 dpi. Any change is applied to the owning control.
class TFont {
 public:
  TFont();
  std::string Name() const { return name_; }
  void SetName(const std::string& name);
  int Height() const { return height_; }
  void SetHeight(int height);
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // Copies every attribute (and notifies once).
  void Assign(const TFont& other);
  bool operator==(const TFont& other) const;

  // Called after each change (the owning control applies the font).
  std::function<void()> OnChange;

 private:
  void Changed();
  std::string name_ = "Tahoma";
  int height_ = -11;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
};

// A decoded picture (RGB). JPEG files are decoded with the IJG library; other formats
// (BMP, PNG) through the platform's image readers.
class TPicture {
 public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Paths as the station writes them (platform/os/Paths.h). Failures leave the picture
  // as it was and return false.
  bool LoadFromFile(const std::string& path);
  bool LoadJpeg(const void* data, size_t size);
  bool LoadJpegFile(const std::string& path);
  // Pictures built into the program (see platform/ui/Resources.h).
  bool LoadFromResourceName(const std::string& name);
  void Assign(const TPicture* other);
  void Clear();

  int Width() const;
  int Height() const;
  bool Empty() const;
  // 0x00RRGGBB of one pixel, -1 outside the picture.
  int32_t Pixel(int x, int y) const;

  std::function<void()> OnChange;

  struct Impl;
  Impl* impl() const { return d_.get(); }

 private:
  void Changed();
  std::unique_ptr<Impl> d_;
};

enum TBrushStyle { bsSolid, bsClear };

// The outline of a drawn shape; any change is applied to the owning control.
class TPen {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    if (OnChange) OnChange();
  }
  int Width() const { return width_; }
  void SetWidth(int w) {
    width_ = w < 0 ? 0 : w;
    if (OnChange) OnChange();
  }
  std::function<void()> OnChange;

 private:
  TColor color_ = clBlack;
  int width_ = 1;
};

// The fill of a drawn shape.
class TBrush {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    if (OnChange) OnChange();
  }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s) {
    style_ = s;
    if (OnChange) OnChange();
  }
  std::function<void()> OnChange;

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};
