/*
 * Drives animations with made-up times instead of waiting, either through the app's runner with
 * tick or directly with advance. Both return whether the animation is still running, and the
 * callback records the values it was given.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "fixture.h"
#include "toolkit/animation/animation.h"

using namespace toolkit;
using namespace std::chrono_literals;

TEST(ToolkitAnimation, EaseInOutCurve) {
  struct Case {
    float x, y;
  };
  // The points fit 2x² in the first half, 2 * 0.0625 = 0.125, and its mirror image in the second,
  // 1 - 0.125 = 0.875.
  for (auto c : {Case{0, 0}, Case{0.25f, 0.125f}, Case{0.5f, 0.5f}, Case{0.75f, 0.875f}, Case{1, 1}}) {
    EXPECT_FLOAT_EQ(AnimationEaseInOut(c.x), c.y) << c.x;
  }
}

TEST(ToolkitAnimation, RunnerTicksOnceAndFinishesAtTheEnd) {
  toolkit_test::HeadlessApp app;
  std::vector<float> ticks;
  auto a = std::make_shared<Animation>(1s, [&](float t) { ticks.push_back(t); });
  a->CurveFn = AnimationLinear;
  a->Start();
  auto& runner = app.app->animations();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(runner.tick(t0));  // the first frame starts the clock
  EXPECT_TRUE(runner.tick(t0 + 250ms));
  EXPECT_TRUE(runner.tick(t0 + 500ms));
  // Half a second past the end: the callback still gets exactly 1, not 1.5, and the animation then
  // leaves the runner.
  EXPECT_FALSE(runner.tick(t0 + 1500ms));
  EXPECT_EQ(ticks, (std::vector<float>{0, 0.25f, 0.5f, 1}));
  EXPECT_FALSE(runner.running());
}

// RepeatCount counts extra cycles: with 1, the time 1500ms is halfway through the second.
// AutoReverse adds a way back: 1250ms is a quarter into it, so 0.75, and the end value is 0.
TEST(ToolkitAnimation, RepeatAndReverse) {
  struct Case {
    int repeat;
    bool reverse;
    std::chrono::milliseconds at;
    bool running;
    float value;
  };
  const Case cases[] = {
      {0, false, 1500ms, false, 1},    {1, false, 1500ms, true, 0.5f},  {1, false, 2000ms, false, 1},
      {0, true, 1250ms, true, 0.75f},  {0, true, 2500ms, false, 0},     {Animation::RepeatForever, false, 10250ms, true, 0.25f},
  };
  for (const auto& c : cases) {
    // No animation value is negative, so -1 would show that the callback never ran.
    float last = -1;
    Animation a(1s, [&](float t) { last = t; });
    a.CurveFn = AnimationLinear;
    a.RepeatCount = c.repeat;
    a.AutoReverse = c.reverse;
    EXPECT_EQ(a.advance(c.at), c.running) << c.repeat << " " << c.reverse << " " << c.at.count();
    EXPECT_FLOAT_EQ(last, c.value) << c.repeat << " " << c.reverse << " " << c.at.count();
  }
}

TEST(ToolkitAnimation, ColourAnimationFollowsTheDefaultCurve) {
  std::vector<Rgba> seen;
  auto a = NewColorRGBAAnimation({176, 176, 176, 255}, {0, 0, 0, 255}, 1s, [&](Rgba c) { seen.push_back(c); });
  a->RepeatCount = Animation::RepeatForever;
  a->advance(0ms);
  a->advance(250ms);  // ease-in-out: 0.125 of the way
  // Halfway gives 176 * 0.5 = 88; the step before gave 176 - 0.125 * 176 = 154.
  a->advance(500ms);
  a->advance(1000ms);  // next cycle jumps back to the start
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Rgba{176, 176, 176, 255}));
  EXPECT_EQ(seen[1], (Rgba{154, 154, 154, 255}));
  EXPECT_EQ(seen[2], (Rgba{88, 88, 88, 255}));
  EXPECT_EQ(seen[3], (Rgba{176, 176, 176, 255}));
}

TEST(ToolkitAnimation, StoppedAnimationLeavesTheRunner) {
  toolkit_test::HeadlessApp app;
  int ticks = 0;
  auto a = std::make_shared<Animation>(1s, [&](float) { ++ticks; });
  a->RepeatCount = Animation::RepeatForever;
  a->Start();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.app->animations().tick(t0));
  a->Stop();
  // The stopped animation is dropped without a last callback, so ticks stays at 1.
  EXPECT_FALSE(app.app->animations().tick(t0 + 10ms));
  EXPECT_EQ(ticks, 1);
}
