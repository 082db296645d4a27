// Measures a shown toolkit window: CPU while idle, CPU with three animated dots, and the time from
// process start to the first frame. Run under a display (e.g. xvfb-run); prints one line per figure.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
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
  // Each figure is printed as soon as it is known, also into a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  double mainAt = sinceProcessStart();
  std::string error;
  auto driver = NewGlfwDriver(&error);
  if (!driver) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  double driverAt = sinceProcessStart();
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
  double windowAt = sinceProcessStart();
  window->SetContent(NewWithoutLayout({dots}));
  window->Resize({640, 480});
  window->Show();
  double shownAt = sinceProcessStart();

  // The loop's first pass runs what is queued, draws the first frame, and waits for events. The first
  // probe is queued before the loop starts; the second, queued once the first has run, lands while that
  // frame is drawn and runs just after it is on the screen.
  std::promise<void> probeQueued;
  std::thread measure([&] {
    std::promise<double> firstPass;
    app.driver().RunOnMain([&] { firstPass.set_value(sinceProcessStart()); });
    probeQueued.set_value();
    double passAt = firstPass.get_future().get();
    std::promise<double> firstFrame;
    app.driver().RunOnMain([&] { firstFrame.set_value(sinceProcessStart()); });
    double frameAt = firstFrame.get_future().get();
    std::printf(
        "ms after process start: main %.0f, driver %.0f, window %.0f, shown %.0f, loop's first pass %.0f, "
        "first frame on screen %.0f\n",
        mainAt * 1000, driverAt * 1000, windowAt * 1000, shownAt * 1000, passAt * 1000, frameAt * 1000);
    std::this_thread::sleep_for(1s);
    double c0 = cpuSeconds();
    std::this_thread::sleep_for(10s);
    std::printf("idle window, 10 s: %.2f%% of one core\n", (cpuSeconds() - c0) / 10 * 100);
    // Steps of the first dot's animation: about one per frame drawn.
    static std::atomic<long> steps{0};
    for (int i = 0; i < 3; ++i) {
      auto dot = circles[i];
      std::thread([dot, i] {
        std::this_thread::sleep_for(std::chrono::nanoseconds(i * (1000000000LL / 3)));
        auto a = NewColorRGBAAnimation({176, 176, 176, 255}, {0, 0, 0, 255}, 1s, [dot, i](Rgba c) {
          if (i == 0) ++steps;
          dot->SetFillColor(c);
          dot->Refresh();
        });
        a->RepeatCount = Animation::RepeatForever;
        a->Start();
      }).detach();
    }
    std::this_thread::sleep_for(2s);
    c0 = cpuSeconds();
    long s0 = steps;
    std::this_thread::sleep_for(10s);
    std::printf("three animated dots, 10 s: %.2f%% of one core, %ld frames\n", (cpuSeconds() - c0) / 10 * 100,
                steps - s0);
    app.Quit();
  });
  probeQueued.get_future().wait();
  app.Run();
  measure.join();
  return 0;
}
