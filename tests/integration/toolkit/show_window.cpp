// Shows one toolkit window through the real GLFW driver and GL painter for a while, so that a
// script can check it by screenshots where the gtest suites cannot start an X server themselves
// (the Windows build under Wine + Xvfb; scripts/windows.sh runs it).
//
//   toolkit_show_window [seconds]
//
// The window is 320 × 200, centred, filled with the theme background (243, 243, 243); a red
// rectangle covers (20, 20)-(100, 80) and a blue circle of diameter 60 stands at (200, 100).
// Once a second it prints "window X Y" (its top-left corner on the screen) on standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "toolkit/canvas/container.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/app.h"
#include "toolkit/driver/glfw_driver.h"
#include "toolkit/theme/theme.h"

using namespace toolkit;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::string error;
  auto driver = NewGlfwDriver(&error);
  if (!driver) {
    std::fprintf(stderr, "toolkit_show_window: no window driver: %s\n", error.c_str());
    return 2;
  }
  App app(std::move(driver));
  auto theme = std::make_shared<TableTheme>(*std::dynamic_pointer_cast<const TableTheme>(DefaultTheme()));
  theme->colors["background"] = Rgba{243, 243, 243, 255};
  app.SetTheme(theme);

  auto window = CreateSplashWindow();
  if (!window) {
    std::fprintf(stderr, "toolkit_show_window: no desktop windows\n");
    return 2;
  }
  auto red = std::make_shared<Rectangle>(Rgba{220, 30, 30, 255});
  red->Resize({80, 60});
  red->Move({20, 20});
  auto blue = std::make_shared<Circle>(Rgba{30, 60, 220, 255});
  blue->Resize({60, 60});
  blue->Move({200, 100});
  window->SetContent(NewWithoutLayout({red, blue}));
  window->Resize({320, 200});
  window->Show();

  std::thread([&app, &window, seconds] {
    // Once a second, so that a reader gets the place the driver settled on.
    for (int i = 0; i < seconds; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto [x, y] = window->Pos();
      std::printf("window %d %d\n", x, y);
      std::fflush(stdout);
    }
    app.Quit();
  }).detach();
  app.Run();
  return 0;
}
