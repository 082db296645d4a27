// Measures a shown toolkit window: CPU while idle, CPU with three animated dots, and the time from
// process start to the first frame. Run under a display (e.g. xvfb-run); prints one line per figure.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "toolkit/animation/animation.h"
#include "toolkit/canvas/container.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/app.h"
#include "toolkit/driver/glfw_driver.h"

using namespace toolkit;
using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds since the process started, from /proc (the start time is in clock ticks since boot).
double sinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 0; i < 22 && stat >> field; ++i) {
  }
  double startTicks = std::stod(field);
  std::ifstream uptimeFile("/proc/uptime");
  double uptime = 0;
  uptimeFile >> uptime;
  return uptime - startTicks / sysconf(_SC_CLK_TCK);
}

}  // namespace

int main() {
  std::string error;
  auto driver = NewGlfwDriver(&error);
  if (!driver) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  App app(std::move(driver));
  auto dots = NewWithoutLayout();
  std::vector<std::shared_ptr<Circle>> circles;
  for (int i = 0; i < 3; ++i) {
    auto dot = std::make_shared<Circle>(Rgba{0, 0, 0, 255});
    dot->Resize({8, 8});
    dot->Move({14.0f * i, 0});
    dots->Add(dot);
    circles.push_back(dot);
  }
  dots->Move({300, 240});
  auto window = CreateSplashWindow();
  window->SetContent(NewWithoutLayout({dots}));
  window->Resize({640, 480});
  window->Show();

  // The loop's first pass runs the queue, then draws the first frame and waits for events; work posted
  // once the first pass has begun therefore runs just after that frame is on the screen.
  std::thread measure([&] {
    std::promise<double> firstPass;
    app.driver().RunOnMain([&] { firstPass.set_value(sinceProcessStart()); });
    double passAt = firstPass.get_future().get();
    std::promise<double> firstFrame;
    app.driver().RunOnMain([&] { firstFrame.set_value(sinceProcessStart()); });
    double frameAt = firstFrame.get_future().get();
    std::printf("after process start: loop's first pass %.0f ms, first frame shown %.0f ms\n", passAt * 1000,
                frameAt * 1000);
    std::this_thread::sleep_for(1s);
    double c0 = cpuSeconds();
    std::this_thread::sleep_for(10s);
    std::printf("idle window, 10 s: %.2f%% of one core\n", (cpuSeconds() - c0) / 10 * 100);
    for (int i = 0; i < 3; ++i) {
      auto dot = circles[i];
      std::thread([dot, i] {
        std::this_thread::sleep_for(std::chrono::nanoseconds(i * (1000000000LL / 3)));
        auto a = NewColorRGBAAnimation({176, 176, 176, 255}, {0, 0, 0, 255}, 1s, [dot](Rgba c) {
          dot->SetFillColor(c);
          dot->Refresh();
        });
        a->RepeatCount = Animation::RepeatForever;
        a->Start();
      }).detach();
    }
    std::this_thread::sleep_for(2s);
    c0 = cpuSeconds();
    std::this_thread::sleep_for(10s);
    std::printf("three animated dots, 10 s: %.2f%% of one core\n", (cpuSeconds() - c0) / 10 * 100);
    app.Quit();
  });
  app.Run();
  measure.join();
  return 0;
}
