// A progress bar whose bar, background and label colours are the caller's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/widget/widget.h"

namespace toolkit {

// Where a bound floating-point value comes from: how to read it, and how to hear of its changes.
struct FloatSource {
  std::function<platform::Result<double>()> get;
  std::function<void(std::function<void()>)> addListener;
};

class ProgressBar : public Widget {
 public:
  double Min = 0;
  double Max = 1;
  double Value = 0;
  std::function<std::string()> TextFormatter;

  OptionalColor barBackGroundColor;
  OptionalColor barColor;
  OptionalColor textColor;

  void SetValue(double value);
  // Follows the source from now on; each change is applied on the GUI thread.
  void Bind(FloatSource source);
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  void dataChanged();
  FloatSource source_;
};

std::shared_ptr<ProgressBar> NewProgressBarWithBackground(OptionalColor barColor, OptionalColor backgroundColor,
                                                          FloatSource data);

// Adapts any binding with Get() and AddListener(listener).
template <typename FloatBinding>
std::shared_ptr<ProgressBar> NewProgressBarWithBackground(OptionalColor barColor, OptionalColor backgroundColor,
                                                          std::shared_ptr<FloatBinding> data) {
  FloatSource source{[data]() -> platform::Result<double> { return static_cast<double>(data->Get()); },
                     [data](std::function<void()> listener) { data->AddListener(std::move(listener)); }};
  return NewProgressBarWithBackground(barColor, backgroundColor, std::move(source));
}

}  // namespace toolkit
