// Animations: a tick function called on the GUI thread with the curved progress (0 to 1) of each frame.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "toolkit/geometry.h"

namespace toolkit {

using Curve = std::function<float(float)>;

// 2x² for the first half, (4 − 2x)·x − 1 for the second.
float AnimationEaseInOut(float x);
float AnimationLinear(float x);

class Animation : public std::enable_shared_from_this<Animation> {
 public:
  static constexpr int RepeatForever = -1;

  Animation(std::chrono::nanoseconds duration, std::function<void(float)> tick);

  std::chrono::nanoseconds Duration;
  bool AutoReverse = false;
  Curve CurveFn = AnimationEaseInOut;
  int RepeatCount = 0;  // extra runs after the first; RepeatForever never stops
  std::function<void(float)> Tick;

  // Hands the animation to the application's runner (from any thread); it starts at the next frame.
  void Start();
  void Stop();

  // Advances to `elapsed` since the start; false once the animation has run its course.
  bool advance(std::chrono::nanoseconds elapsed);
  bool stopped() const { return stopped_; }

 private:
  std::atomic<bool> stopped_{false};
};

// Colour channels move linearly (after the curve) from `start` to `stop`.
std::shared_ptr<Animation> NewColorRGBAAnimation(Rgba start, Rgba stop, std::chrono::nanoseconds duration,
                                                 std::function<void(Rgba)> fn);

// Holds the running animations; the GUI thread ticks it once per frame.
class AnimationRunner {
 public:
  using Clock = std::chrono::steady_clock;

  void add(std::shared_ptr<Animation> animation);
  void remove(const Animation* animation);
  // Ticks every running animation at `now`; true while any is still running.
  bool tick(Clock::time_point now);
  bool running();

 private:
  struct Entry {
    std::shared_ptr<Animation> animation;
    std::optional<Clock::time_point> start;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace toolkit
