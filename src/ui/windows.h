// The launcher window: the look (theme, title bar), the makers that turn one layout key
// into one canvas object, and the five contents that take turns in the one window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/launcher_values.h"
#include "install/check_editor.h"
#include "platform/result.h"
#include "toolkit/canvas/container.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/app.h"
#include "toolkit/widget/multipart_button.h"
#include "toolkit/widget/window_title_bar.h"

namespace launcher {

// A text that one task writes while another may read it (the folder choice and the start action).
class SharedText {
 public:
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The UI's process-wide values.
struct UiState {
  // The toolkit application; AppInit makes a desktop one unless a test put one here first.
  // Stays empty when no display can be opened: the windows then show nothing.
  std::unique_ptr<toolkit::App> app;
  bool r58 = false;
  std::string resourceFolder;
  std::map<std::string, std::string> picturePaths;  // file name -> full path
  std::shared_ptr<toolkit::Window> window;           // the window slot, filled once
  std::shared_ptr<toolkit::WindowTitleBar> titleBar;  // the bar the next content puts on top
  // The folder the start action installs into; written by the main window and the folder choice.
  SharedText chosenInstallFolder;
  std::atomic<bool> dialogOpen{false};
  // An install flow runs; further taps on start, update and cancel are turned away.
  std::atomic<bool> flowRunning{false};
};
UiState& uiState();
// Back to the initial values; drops the application (tests).
void resetUiState();

// The full path of one picture of the resource folder.
std::string picturePath(const std::string& fileName);

// The name the system shows for the launcher's window (taskbar, task switcher): the build's
// product name, as the installer and the file properties give it.
const char* launcherWindowName();

void AppInit();
void TitleInit(const std::string& version);
void R58TitleInit(const toolkit::WindowSlot& slot, const std::string& version);
void DefaultTitleInit(const toolkit::WindowSlot& slot);
std::shared_ptr<toolkit::Container> R58TitleBgGetter(const std::string& version);
void filePathInit();

// Makers.
void windowSetup(const std::shared_ptr<toolkit::Window>& window, float width, float height);
std::shared_ptr<toolkit::MultipartButton> imgButton(const std::string& path, std::function<void()> action,
                                                    float left, float top, float width, float high);
std::shared_ptr<toolkit::Container> loadImageContainer(const std::string& path, float left, float top, float width,
                                                       float high);
platform::Result<std::shared_ptr<toolkit::Text>> loadText(const std::string& ignored, bool bold,
                                                          const std::string& text, toolkit::Rgba color, float left,
                                                          float top, float size);
platform::Result<std::shared_ptr<toolkit::Container>> loadTextContainer(const std::string& text, bool bold,
                                                                        toolkit::Rgba color, float left, float top,
                                                                        float size);
std::shared_ptr<toolkit::Rectangle> loadRectangle(toolkit::Rgba color, float left, float top, float width,
                                                  float high);
std::shared_ptr<toolkit::Container> getTextC(const std::string& key, const std::string& path);
void setContainerLoc(const std::shared_ptr<toolkit::Container>& container, float left, float top, float width,
                     float high);

// Layout look-ups: a key missing from its table reads as zeros.
ImgPosition layoutPlace(const std::string& key);
TextSet layoutText(const std::string& key);
toolkit::Rgba layoutColor(const std::string& key);

// The frame of every content: the current title bar above a container of `elements`.
std::shared_ptr<toolkit::Container> windowFrame(std::vector<toolkit::CanvasObjectPtr> elements);

// Contents.
void MainWindows(const JudgeUpdateMessage& message);
std::shared_ptr<toolkit::Container> getMainWindowContainer(const std::string& path,
                                                           std::shared_ptr<JudgeUpdateMessage> message);
void Update(const JudgeUpdateMessage& message);
void updateWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window,
                                 std::shared_ptr<JudgeUpdateMessage> message);
void StartDownloadWindow(double total);
// The speed limit button's steps in bytes a second, after "none"; a tap takes the next one above the
// current cap, and "none" after the last.
inline constexpr std::int64_t kSpeedLimitSteps[] = {512 * 1024, 1024 * 1024, 2 * 1024 * 1024, 5 * 1024 * 1024,
                                                   10 * 1024 * 1024};
std::int64_t nextSpeedLimit(std::int64_t current);
void downloadWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window, double total);
void StartVerifyWindow();
void verifyWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window);
void ShowCheckWindow(bool run);
void checkWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window);
// The check window with the line "Updating the launcher: <done> of <total>" while the installer of a
// newer launcher (`total` bytes) downloads; runs the event loop until the process ends (or the player
// closes the window).
void ShowSelfUpdateWindow(std::int64_t total);
void selfUpdateWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window, std::int64_t total);
std::shared_ptr<toolkit::Container> getAnimationDots(std::chrono::nanoseconds period, float dotSize, float spacing,
                                                     float left, float top);
void dotChangeColor(std::shared_ptr<toolkit::Circle> dot, std::chrono::nanoseconds delay);
void refreshTextPerSecond(std::shared_ptr<toolkit::Text> text);

// Button actions (the start, cancel and folder-choice taps).
std::function<void()> startDownloadBtnFunc(std::shared_ptr<JudgeUpdateMessage> message);
std::function<void()> cancelUpdateFunc(std::shared_ptr<JudgeUpdateMessage> message);
std::function<void()> selectFoldBtnFunc(const std::string& initialFolder, std::shared_ptr<toolkit::Text> pathText);
std::string getDefaultDownloadPath();

}  // namespace launcher
