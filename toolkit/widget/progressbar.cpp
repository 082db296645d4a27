/*
 * Draws a value as a filled share of a bar with a label over it. SetValue stores the number and
 * refreshes; the renderer then clamps it, derives the fraction and sets label text and fill width
 * from that. A bound source feeds the same path: its listener moves to the main thread when an
 * application exists, reads the source and calls SetValue. The renderer keeps a plain pointer to
 * the bar that owns it.
 */
#include "toolkit/widget/progressbar.h"

#include <algorithm>
#include <cmath>

#include "toolkit/driver/app.h"

namespace toolkit {

namespace {

class ProgressBarRenderer : public WidgetRenderer {
 public:
  explicit ProgressBarRenderer(ProgressBar* bar)
      : bar_(bar),
        background_(std::make_shared<Rectangle>()),
        fill_(std::make_shared<Rectangle>()),
        label_(std::make_shared<Text>("0%")) {
    label_->SetAlignment(TextAlign::Center);
    applyTheme();
  }

  void Destroy() override {}

  void Layout(Extent size) override {
    background_->Resize(size);
    label_->Resize(size);
    updateBar();
  }

  Extent MinSize() const override {
    const Theme& theme = currentTheme();
    // Measures the longest default label, not the current one, so the minimum width stays put
    // while the percentage grows; a formatter is measured with its present text.
    std::string text = bar_->TextFormatter ? bar_->TextFormatter() : "100%";
    Text probe(text);
    probe.SetTextSize(label_->TextSize());
    Extent textSize = probe.MinSize();
    float padding = theme.Size("innerPadding");
    return {textSize.Width + 2 * padding, textSize.Height + 2 * padding};
  }

  std::vector<CanvasObjectPtr> Objects() const override { return {background_, fill_, label_}; }

  void Refresh() override {
    applyTheme();
    updateBar();
    requestRedraw();
  }

 private:
  void applyTheme() {
    const Theme& theme = currentTheme();
    // An absent colour draws nothing.
    background_->SetFillColor(bar_->barBackGroundColor.value_or(Rgba{}));
    fill_->SetFillColor(bar_->barColor.value_or(Rgba{}));
    Rgba text = bar_->textColor ? *bar_->textColor
                                : theme.Color("foreground", ThemeVariant::Dark).value_or(Rgba{0, 0, 0, 255});
    label_->SetColor(text);
    label_->SetTextSize(theme.Size("text"));
  }

  void updateBar() {
    std::lock_guard<std::recursive_mutex> guard(toolkitState().canvas);
    // The clamped result is written back, so an out-of-range SetValue changes Value itself. Min
    // must not exceed Max, as std::clamp requires.
    bar_->Value = std::clamp(bar_->Value, bar_->Min, bar_->Max);
    double delta = bar_->Max - bar_->Min;
    double done = bar_->Value - bar_->Min;
    float fraction = static_cast<float>(done) / static_cast<float>(delta);
    if (bar_->TextFormatter) {
      label_->SetText(bar_->TextFormatter());
    } else {
      // The cast drops the decimals, so 0.999 of the range reads 99%.
      label_->SetText(std::to_string(static_cast<int>(fraction * 100)) + "%");
    }
    Extent size = bar_->Size();
    fill_->Move({0, 0});
    fill_->Resize({size.Width * fraction, size.Height});
  }

  ProgressBar* bar_;
  std::shared_ptr<Rectangle> background_;
  std::shared_ptr<Rectangle> fill_;
  std::shared_ptr<Text> label_;
};

}  // namespace

void ProgressBar::SetValue(double value) {
  {
    std::lock_guard<std::recursive_mutex> guard(toolkitState().canvas);
    Value = value;
  }
  Refresh();
}

// Needs a bar already owned by a shared_ptr: weak_from_this is empty before that, and changes
// would be dropped.
void ProgressBar::Bind(FloatSource source) {
  source_ = std::move(source);
  if (!source_.addListener) return;
  // The binding may outlive the bar; a change after the bar is gone is dropped.
  std::weak_ptr<CanvasObject> weak = weak_from_this();
  auto apply = [weak] {
    if (auto self = std::static_pointer_cast<ProgressBar>(weak.lock())) self->dataChanged();
  };
  source_.addListener([apply] {
    if (App* app = CurrentApp()) {
      app->driver().RunOnMain(apply);
    } else {
      apply();
    }
  });
}

void ProgressBar::dataChanged() {
  if (!source_.get) return;
  auto value = source_.get();
  // A failed read is logged and the last shown value stays.
  if (!value) {
    logError("Error getting current data value: " + value.error());
    return;
  }
  SetValue(value.value());
}

std::unique_ptr<WidgetRenderer> ProgressBar::CreateRenderer() {
  // A range of 0 to 0 would make updateBar divide zero by zero.
  if (Min == 0 && Max == 0) Max = 1;
  return std::make_unique<ProgressBarRenderer>(this);
}

std::shared_ptr<ProgressBar> NewProgressBarWithBackground(OptionalColor barColor, OptionalColor backgroundColor,
                                                          FloatSource data) {
  auto bar = std::make_shared<ProgressBar>();
  bar->Max = 1;
  // The background colour counts only together with a bar colour.
  if (barColor) {
    bar->barColor = barColor;
    bar->barBackGroundColor = backgroundColor;
  } else {
    bar->barColor = currentTheme().Color("primary", ThemeVariant::Dark);
  }
  bar->Bind(std::move(data));
  return bar;
}

}  // namespace toolkit
