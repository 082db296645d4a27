// The application: one driver, one theme, the animations and the "run on the GUI thread" queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/animation/animation.h"
#include "toolkit/driver/window.h"
#include "toolkit/theme/theme.h"

namespace toolkit {

class Driver {
 public:
  virtual ~Driver() = default;
  // Not "CreateWindow": windows.h defines that name as a macro.
  virtual std::shared_ptr<Window> MakeWindow(const std::string& title) = 0;
  // Runs the loop on the calling thread until Quit; returns then.
  virtual void Run() = 0;
  virtual void Quit() = 0;
  // Runs `fn` on the GUI thread (at once when called there).
  virtual void RunOnMain(std::function<void()> fn) = 0;
  // Wakes the loop so it looks at its queue and redraws what changed.
  virtual void Wake() = 0;
};

// A driver that can make borderless, unpadded, centred windows.
class DesktopDriver : public Driver {
 public:
  virtual std::shared_ptr<Window> CreateSplashWindow() = 0;
};

class App {
 public:
  explicit App(std::unique_ptr<Driver> driver);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  std::shared_ptr<Window> NewWindow(const std::string& title) { return driver_->MakeWindow(title); }
  void Run() { driver_->Run(); }
  void Quit() { driver_->Quit(); }
  Driver& driver() { return *driver_; }
  AnimationRunner& animations() { return animations_; }
  void wake() { driver_->Wake(); }

  void SetTheme(std::shared_ptr<const Theme> theme);
  std::shared_ptr<const Theme> theme() const;

 private:
  std::unique_ptr<Driver> driver_;
  AnimationRunner animations_;
  std::shared_ptr<const Theme> theme_;
};

// The running application (nullptr before one is made).
App* CurrentApp();
// The running application's theme, or the default theme.
const Theme& currentTheme();
std::shared_ptr<const Theme> currentThemePtr();

// A new borderless, unpadded window of the current application, centred when shown; nullptr when the
// application's driver has no desktop windows.
std::shared_ptr<Window> CreateSplashWindow();

}  // namespace toolkit
