/*
 * Turns elapsed time into curved progress values and feeds them to tick functions until an
 * animation ends or is stopped. Start puts the animation in the application's runner; the runner's
 * tick stamps its start time, calls advance and drops it once that returns false. The runner's
 * mutex guards the entry list but is not held while animations advance.
 */
#include "toolkit/animation/animation.h"

#include <algorithm>
#include <cmath>

#include "toolkit/driver/app.h"

namespace toolkit {

// The two halves meet at x = 0.5, where both give 0.5; 0.25 gives 0.125 and 0.75 gives 0.875.
float AnimationEaseInOut(float x) {
  if (x <= 0.5f) return x * x * 2;
  return (4 - 2 * x) * x - 1;
}

float AnimationLinear(float x) { return x; }

Animation::Animation(std::chrono::nanoseconds duration, std::function<void(float)> tick)
    : Duration(duration), Tick(std::move(tick)) {}

// The animation must already be owned by a shared_ptr, because shared_from_this needs one. With no
// application, only the stopped flag is cleared.
void Animation::Start() {
  stopped_ = false;
  if (App* app = toolkitState().app.load()) app->animations().add(shared_from_this());
}

// Only raises the flag; the entry leaves the runner on its next tick, when advance returns false
// without calling Tick.
void Animation::Stop() {
  stopped_ = true;
  requestRedraw();
}

bool Animation::advance(std::chrono::nanoseconds elapsed) {
  if (stopped_) return false;
  // At least one nanosecond, so the division and remainder below never divide by zero.
  auto duration = std::max<std::chrono::nanoseconds>(Duration, std::chrono::nanoseconds(1));
  long long runs = RepeatCount == RepeatForever ? -1 : 1LL + RepeatCount;
  // With auto-reverse every repetition has a forward and a backward pass.
  long long passesPerRun = AutoReverse ? 2 : 1;
  // With a duration of 100 ms, auto-reverse and no repeats, 130 ms is pass 1 with x = 0.3, flipped
  // to 0.7; at 200 ms pass 2 reaches the limit and the final tick gets the end value 0.
  long long pass = elapsed / duration;
  if (runs >= 0 && pass >= runs * passesPerRun) {
    float end = AutoReverse ? 0.0f : 1.0f;
    if (Tick) Tick(CurveFn ? CurveFn(end) : end);
    return false;
  }
  float x = static_cast<float>(static_cast<double>((elapsed % duration).count()) / duration.count());
  if (AutoReverse && pass % 2 == 1) x = 1 - x;
  if (Tick) Tick(CurveFn ? CurveFn(x) : x);
  return true;
}

std::shared_ptr<Animation> NewColorRGBAAnimation(Rgba start, Rgba stop, std::chrono::nanoseconds duration,
                                                 std::function<void(Rgba)> fn) {
  // Works in float so a falling channel interpolates too, then rounds to nearest: 200 to 100 at t
  // = 0.25 gives 175.
  auto channel = [](uint8_t a, uint8_t b, float t) {
    return static_cast<uint8_t>(std::lround(a + (static_cast<float>(b) - a) * t));
  };
  return std::make_shared<Animation>(duration, [=](float t) {
    fn(Rgba{channel(start.R, stop.R, t), channel(start.G, stop.G, t), channel(start.B, stop.B, t),
            channel(start.A, stop.A, t)});
  });
}

void AnimationRunner::add(std::shared_ptr<Animation> animation) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back({std::move(animation), std::nullopt});
  }
  requestRedraw();
}

void AnimationRunner::remove(const Animation* animation) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.animation.get() == animation; });
}

bool AnimationRunner::tick(Clock::time_point now) {
  std::vector<Entry> current;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& e : entries_) {
      // Stamped at the first tick rather than in add, so the first advance sees zero elapsed time.
      if (!e.start) e.start = now;
    }
    // The copied shared pointers keep each animation alive while it advances, even if remove is
    // called meanwhile.
    current = entries_;
  }
  // Ticks run without the lock so that a tick may start another animation.
  std::vector<const Animation*> finished;
  for (auto& e : current) {
    if (!e.animation->advance(now - *e.start)) finished.push_back(e.animation.get());
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // Erases by identity from the live list, so entries that ticks added in the meantime stay.
  std::erase_if(entries_, [&](const Entry& e) {
    return std::find(finished.begin(), finished.end(), e.animation.get()) != finished.end();
  });
  return !entries_.empty();
}

bool AnimationRunner::running() {
  std::lock_guard<std::mutex> guard(mutex_);
  return !entries_.empty();
}

}  // namespace toolkit
