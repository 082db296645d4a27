#include "toolkit/driver/app.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace toolkit {

namespace {

// The theme is swapped whole; readers take a copy of the pointer. Never destroyed, like the kept themes
// below: detached threads (a window's per-second refresh) measure text while exit runs static destructors.
std::mutex& themeMutex() {
  static auto& m = *new std::mutex();
  return m;
}

}  // namespace

App::App(std::unique_ptr<Driver> driver) : driver_(std::move(driver)), theme_(DefaultTheme()) {
  toolkitState().app = this;
}

App::~App() {
  App* self = this;
  toolkitState().app.compare_exchange_strong(self, nullptr);
}

void App::SetTheme(std::shared_ptr<const Theme> theme) {
  {
    std::lock_guard<std::mutex> guard(themeMutex());
    theme_ = theme ? std::move(theme) : DefaultTheme();
  }
  requestRedraw();
}

std::shared_ptr<const Theme> App::theme() const {
  std::lock_guard<std::mutex> guard(themeMutex());
  return theme_;
}

App* CurrentApp() { return toolkitState().app.load(); }

std::shared_ptr<const Theme> currentThemePtr() {
  App* app = CurrentApp();
  return app ? app->theme() : DefaultTheme();
}

const Theme& currentTheme() {
  // Themes live for the process in practice (set once at start-up); keep every one ever set alive so a
  // reference handed out here cannot dangle, also not to a detached thread while the process exits.
  static auto& keepMutex = *new std::mutex();
  static auto& kept = *new std::vector<std::shared_ptr<const Theme>>();
  auto theme = currentThemePtr();
  std::lock_guard<std::mutex> guard(keepMutex);
  if (std::find(kept.begin(), kept.end(), theme) == kept.end()) kept.push_back(theme);
  return *theme;
}

std::shared_ptr<Window> CreateSplashWindow() {
  App* app = CurrentApp();
  if (app == nullptr) return nullptr;
  auto* desktop = dynamic_cast<DesktopDriver*>(&app->driver());
  if (desktop == nullptr) return nullptr;
  return desktop->CreateSplashWindow();
}

}  // namespace toolkit
