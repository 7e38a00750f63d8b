#pragma once
// The gauge the port panels show their progress in: a bar filled from MinValue to
// Progress, with the percentage written across it.
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

class TGauge : public TControl {
 public:
  explicit TGauge(TComponent* owner, TWinControl* parent = nullptr);
  ~TGauge() override;
  TGaugeKind Kind() const { return kind_; }
  void SetKind(TGaugeKind k);
  int MinValue() const { return min_; }
  void SetMinValue(int v);
  int MaxValue() const { return max_; }
  void SetMaxValue(int v);
  // Kept within MinValue .. MaxValue.
  int Progress() const { return progress_; }
  void SetProgress(int v);
  void AddProgress(int delta) { SetProgress(progress_ + delta); }
  // Whole percent of the way from MinValue to MaxValue (rounded down).
  int PercentDone() const;
  TColor ForeColor() const { return foreColor_; }
  void SetForeColor(TColor c);
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor c);
  bool ShowText() const { return showText_; }
  void SetShowText(bool v);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  // What is written across the gauge ("45%"; "" without ShowText).
  std::string ShownText() const;

 private:
  friend class GaugeWidget;
  TGaugeKind kind_ = gkHorizontalBar;
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
  TColor foreColor_ = clBlack;
  TColor backColor_ = clWhite;
  bool showText_ = true;
  TFormBorderStyle borderStyle_ = bsSingle;
};
