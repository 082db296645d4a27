/*
 * Builds the launcher's screens and shows them in turn in one window, with the shared state in
 * uiState(). AppInit comes first: it sets the look, the resource folder, the application, the
 * window and the title bar. Each content then looks up its layout keys, turns them into canvas
 * objects through the makers, and goes into the window under the title bar by way of windowFrame.
 * The main, update and self-update windows enter the event loop themselves, as does
 * ShowCheckWindow when asked to run; the download and verify windows only swap the content.
 * Detached threads keep the changing texts current.
 */
#include "ui/windows.h"

#include <chrono>
#include <thread>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/paths.h"
#include "common/progress_texts.h"
#include "download/download_progress.h"
#include "download/download_values.h"
#include "install/disk_rules.h"
#include "install/install_hooks.h"
#include "log/log.h"
#include "platform/detached_thread.h"
#include "services/qv_get_version.h"
#include "toolkit/animation/animation.h"
#include "toolkit/driver/glfw_driver.h"
#include "toolkit/widget/progressbar.h"
#include "ui/launcher_theme.h"
#include "unpack/unpack_progress.h"

namespace launcher {
namespace {

using toolkit::CanvasObjectPtr;
using toolkit::Rgba;

constexpr const char* kPictureFiles[] = {
    "icon.png",         "editorName.png", "foldText.png",      "downloadSpeedText.png", "unpackText.png",
    "checkText.png",    "foldButton.png", "startButton.png",   "updateButton.png",      "updateShortBtn.png",
    "cancelButton.png", "titleCloseBtn.png", "titleMinBtn.png", "titleIcon.png",
};

// The returned function looks the window up when it is called, so a title bar holding it does not
// keep a window of its own and follows whatever the slot then contains.
toolkit::WindowSlot windowSlot() {
  return [] { return uiState().window; };
}

// A file that cannot be read gives an empty text, the same as an empty file.
std::string readWholeFile(const std::string& path) { return paths::readFile(path).value_or(""); }

// The key decides only the place and size; the picture is icon.png for every window.
std::shared_ptr<toolkit::Container> iconAt(const std::string& key) {
  const ImgPosition place = layoutPlace(key);
  return loadImageContainer(picturePath("icon.png"), place.Left, place.Top, place.Width, place.High);
}

// A text key that the layout file must define (the path and the speed): without a font
// size it would show nothing, so it falls back to the theme's text size.
std::shared_ptr<toolkit::Text> requiredText(const std::string& key, const std::string& text, bool bold) {
  // The weight comes from the `bold` argument, not from the layout's own Bold, so a caller that
  // wants the layout's value has to pass it, as the download window does for the speed.
  const TextSet set = layoutText(key);
  auto made = loadText(set.Text, bold, text, layoutColor(key), set.Left, set.Top, set.FontSize);
  if (made.ok()) return made.value();
  LOG_ERROR("layout key {} has no font size", key);
  auto fallback = std::make_shared<toolkit::Text>(text, layoutColor(key));
  fallback->SetStyle(toolkit::TextStyle{.Bold = bold});
  // The place still comes from the layout; only the font size is left to the toolkit.
  fallback->Move({set.Left, set.Top});
  fallback->Resize(fallback->MinSize());
  return fallback;
}

// A text key beyond the catalogue of the product's layout files: drawn only when the file gives it
// a font size, so a file written before the key existed shows its windows as they always were.
std::shared_ptr<toolkit::Text> optionalText(const std::string& key, const std::string& text) {
  // A null result means that the layout has no such line, so callers test it before adding the
  // object or starting a thread for it.
  const TextSet set = layoutText(key);
  auto made = loadText(set.Text, set.Bold, text, layoutColor(key), set.Left, set.Top, set.FontSize);
  return made.ok() ? made.value() : nullptr;
}

// Keeps `text` equal to what `next` gives, looked at every `period`, for the life of the process.
void keepLineCurrent(std::shared_ptr<toolkit::Text> text, std::function<std::string()> next,
                     std::chrono::milliseconds period) {
  // The thread owns its copies of `text` and `next`, so both stay valid after the window has moved
  // on to another content.
  platform::runDetached([text = std::move(text), next = std::move(next), period] {
    for (;;) {
      // The wait comes first because the callers have already drawn one result of `next` when they
      // made the text.
      std::this_thread::sleep_for(period);
      const std::string line = next();  // also when unchanged: the download line samples its rate here
      if (line == text->Content()) continue;
      text->SetText(line);
      // MinSize depends on the new content, so the resize has to follow SetText; a longer line
      // would otherwise keep the box of the shorter one.
      text->Resize(text->MinSize());
      text->Refresh();
    }
  });
}

ProgressLanguage windowLanguage() { return progressLanguageFor(launcherValues().editionKey); }

void sizeWindow(const std::string& key) {
  const ImgPosition size = layoutPlace(key);
  windowSetup(uiState().window, size.Width, size.High);
}

// Needs the window and the application. TitleInit makes a window only when there is an
// application, so the callers test the window alone.
void showAndRun() {
  UiState& ui = uiState();
  ui.window->SetOnClosed([] {
    // Said, so that a log ending mid-install tells a closed window from a process ended by force.
    LOG_INFO("the window was closed: the launcher ends");
    // Closing the window ends the whole process with status 0, including detached threads that
    // would otherwise loop on.
    endProcess(0);
  });
  ui.window->Show();
  ui.app->Run();
}

}  // namespace

UiState& uiState() {
  // Never destroyed: detached threads (window refreshes, the download run) use it until the process ends,
  // also while exit runs the destructors of static objects.
  static UiState& state = *new UiState();
  return state;
}

// UiState holds a mutex and atomics and so cannot be assigned from a fresh object. Each field is
// put back by hand, and a new field needs its own line here.
void resetUiState() {
  UiState& ui = uiState();
  ui.titleBar.reset();
  ui.window.reset();
  ui.app.reset();
  ui.r58 = false;
  ui.resourceFolder.clear();
  ui.picturePaths.clear();
  ui.chosenInstallFolder.set("");
  ui.dialogOpen = false;
  ui.flowRunning = false;
}

// Names outside kPictureFiles are joined to the resource folder on the spot; pauseButton.png,
// resumeButton.png and limitButton.png take this way.
std::string picturePath(const std::string& fileName) {
  const auto& paths = uiState().picturePaths;
  auto it = paths.find(fileName);
  return it == paths.end() ? paths::joinPath(uiState().resourceFolder, fileName) : it->second;
}

// The full paths are fixed at the time of the call, so resourceFolder must be set before, and a
// change of the folder needs another call.
void filePathInit() {
  UiState& ui = uiState();
  for (const char* name : kPictureFiles) ui.picturePaths[name] = paths::joinPath(ui.resourceFolder, name);
}

const char* launcherWindowName() { return LAUNCHER_PRODUCT_NAME; }

// The order matters: the look and the resource folder are set first, because the driver's icon
// path, the theme and the title bar all depend on them. An application that is already in place is
// kept and only gets the theme.
void AppInit() {
  UiState& ui = uiState();
  ui.r58 = launcherValues().isR58();
  ui.resourceFolder = paths::joinPath(launcherValues().launcherDir, "resources");
  filePathInit();
  if (!ui.app) {
    std::string error;
    // The window is borderless: the name and icon show only in the taskbar and the task switcher. The
    // name is the product's, as the installer and the file properties give it (packaging/windows).
    if (auto driver = toolkit::NewGlfwDriver(&error, {.name = launcherWindowName(), .iconPath = picturePath("icon.png")})) {
      ui.app = std::make_unique<toolkit::App>(std::move(driver));
    } else {
      // Without a display the launcher still decides and starts the game; it just shows nothing.
      LOG_ERROR("no window can be shown: {}", error);
    }
  }
  if (ui.app) {
    if (ui.r58) {
      ui.app->SetTheme(R58ThemeGetter());
    } else {
      ui.app->SetTheme(QueltThemeGetter());
    }
  }
  TitleInit("");
}

// May be called again: the window is kept and only the title bar is made anew. The new bar shows
// with the next content, as windowFrame reads it when a content is built.
void TitleInit(const std::string& version) {
  UiState& ui = uiState();
  // The domestic look installs into "R58" instead of "Orvane".
  if (ui.r58) diskState().defaultFolderName = "R58";
  // The folder name above is needed for installing even without a display, so this return comes
  // after it.
  if (!ui.app) return;
  if (!ui.window) ui.window = toolkit::CreateSplashWindow();
  if (!ui.window) return;
  if (ui.r58) {
    R58TitleInit(windowSlot(), version);
  } else {
    DefaultTitleInit(windowSlot());
  }
}

// Sets no minimise picture, unlike the default bar. The version goes only into the title text of
// the background.
void R58TitleInit(const toolkit::WindowSlot& slot, const std::string& version) {
  auto bar = toolkit::NewWindowTitleBar(slot);
  bar->MinHeight = 34;
  bar->Background = R58TitleBgGetter(version);
  bar->CloseBtn = toolkit::Picture::FromFile(picturePath("titleCloseBtn.png"));
  uiState().titleBar = bar;
}

std::shared_ptr<toolkit::Container> R58TitleBgGetter(const std::string& version) {
  auto icon = loadImageContainer(picturePath("titleIcon.png"), 10, 10, 31, 14);
  auto title = std::make_shared<toolkit::Text>("Editor_" + version, Rgba{255, 255, 255, 255});
  title->SetTextSize(12);
  // The icon spans x from 10 to 41 (10 + 31), so a text at 51 leaves a gap of 10.
  title->Move({51, 8});
  title->Resize(title->MinSize());
  auto background = toolkit::NewWithoutLayout({icon, title});
  background->Resize(background->MinSize());
  return background;
}

void DefaultTitleInit(const toolkit::WindowSlot& slot) {
  auto bar = toolkit::NewWindowTitleBar(slot);
  bar->MinHeight = 32;
  bar->CloseBtn = toolkit::Picture::FromFile(picturePath("titleCloseBtn.png"));
  bar->MinBtn = toolkit::Picture::FromFile(picturePath("titleMinBtn.png"));
  uiState().titleBar = bar;
}

// A width or height of 0 thus also stands for a key that is not in the layout; addDownloadControls
// relies on this to leave buttons out.
ImgPosition layoutPlace(const std::string& key) {
  const auto& table = launcherValues().config.ImgsPosition;
  auto it = table.find(key);
  return it == table.end() ? ImgPosition{} : it->second;
}

TextSet layoutText(const std::string& key) {
  const auto& table = launcherValues().config.TextsSet;
  auto it = table.find(key);
  return it == table.end() ? TextSet{} : it->second;
}

Rgba layoutColor(const std::string& key) {
  const auto& table = launcherValues().config.Colors;
  auto it = table.find(key);
  if (it == table.end()) return {};
  return {it->second.R, it->second.G, it->second.B, it->second.A};
}

// Without a window this does nothing, so sizeWindow needs no test of its own.
void windowSetup(const std::shared_ptr<toolkit::Window>& window, float width, float height) {
  if (!window) return;
  window->Resize({width, height});
  window->SetFixedSize(true);
}

// The picture becomes the button's first item, which the pause button counts on when it swaps
// pictures. `action` may be null and OnTapped set afterwards.
std::shared_ptr<toolkit::MultipartButton> imgButton(const std::string& path, std::function<void()> action,
                                                    float left, float top, float width, float high) {
  auto button = std::make_shared<toolkit::MultipartButton>();
  auto picture = toolkit::Picture::FromFile(path);
  picture->SetFill(toolkit::FillMode::Contain);
  picture->Resize({width, high});
  button->Append(picture);
  button->Move({left, top});
  button->OnTapped = std::move(action);
  return button;
}

// Only the container is moved. The picture keeps its place inside it, so the offset from the
// layout is applied once.
std::shared_ptr<toolkit::Container> loadImageContainer(const std::string& path, float left, float top, float width,
                                                       float high) {
  auto picture = toolkit::Picture::FromFile(path);
  picture->Resize({width, high});
  auto container = toolkit::NewWithoutLayout({picture});
  container->Resize({width, high});
  container->Move({left, top});
  return container;
}

platform::Result<std::shared_ptr<toolkit::Text>> loadText(const std::string& /*ignored*/, bool bold,
                                                          const std::string& text, Rgba color, float left,
                                                          float top, float size) {
  // The 0 of a missing key arrives here unchanged, so the exact comparison is enough to recognise
  // it. This is the one case in which the function fails.
  if (size == 0) return platform::Error{"textSet not exist"};
  auto object = std::make_shared<toolkit::Text>(text, color);
  object->SetStyle(toolkit::TextStyle{.Bold = bold});
  object->SetTextSize(size);
  object->Move({left, top});
  // The measure depends on style and text size, so both are set before it.
  object->Resize(object->MinSize());
  return object;
}

platform::Result<std::shared_ptr<toolkit::Container>> loadTextContainer(const std::string& text, bool bold,
                                                                        Rgba color, float left, float top,
                                                                        float size) {
  // The text sits at 0, 0 inside the container, which takes the place instead. With the offset
  // given to both, a left of 20 would end up at 40.
  auto made = loadText(text, bold, text, color, 0, 0, size);
  if (!made.ok()) return platform::Error{made.error()};
  auto container = toolkit::NewWithoutLayout({made.value()});
  container->Resize(container->MinSize());
  container->Move({left, top});
  return container;
}

std::shared_ptr<toolkit::Rectangle> loadRectangle(Rgba color, float left, float top, float width, float high) {
  auto rectangle = std::make_shared<toolkit::Rectangle>(color);
  rectangle->Move({left, top});
  rectangle->Resize({width, high});
  return rectangle;
}

// One key can be defined in two ways: with a font size in the text table it is drawn as text,
// otherwise as the picture at `path`, placed by the same key in the picture table. The layout can
// so replace a drawn caption by a written one without a change here.
std::shared_ptr<toolkit::Container> getTextC(const std::string& key, const std::string& path) {
  const TextSet set = layoutText(key);
  auto text = loadTextContainer(set.Text, set.Bold, layoutColor(key), set.Left, set.Top, set.FontSize);
  if (text.ok()) return text.value();
  const ImgPosition place = layoutPlace(key);
  return loadImageContainer(path, place.Left, place.Top, place.Width, place.High);
}

void setContainerLoc(const std::shared_ptr<toolkit::Container>& container, float left, float top, float width,
                     float high) {
  container->Move({left, top});
  container->Resize({width, high});
}

// Without a title bar the content is the only row. The bar object itself is shared: successive
// contents get the same one until TitleInit replaces it.
std::shared_ptr<toolkit::Container> windowFrame(std::vector<CanvasObjectPtr> elements) {
  std::vector<CanvasObjectPtr> rows;
  if (uiState().titleBar) rows.push_back(uiState().titleBar);
  rows.push_back(toolkit::NewWithoutLayout(std::move(elements)));
  return toolkit::NewVBox(std::move(rows));
}

// ---- The main window ----

void MainWindows(const JudgeUpdateMessage& message) {
  UiState& ui = uiState();
  if (!ui.window) {
    LOG_ERROR("the main window cannot be shown: no display");
    return;
  }
  // The button action keeps the message beyond this call, so it gets a shared copy instead of the
  // caller's reference.
  auto copy = std::make_shared<JudgeUpdateMessage>(message);
  // The folder named in the message wins; the default path is asked for only when that is empty.
  const std::string path = copy->DestRootPath.empty() ? getDefaultDownloadPath() : copy->DestRootPath;
  sizeWindow("mw_window");
  ui.window->SetContent(getMainWindowContainer(path, copy));
  showAndRun();
}

std::shared_ptr<toolkit::Container> getMainWindowContainer(const std::string& path,
                                                           std::shared_ptr<JudgeUpdateMessage> message) {
  // Set while the content is built, so the start action has a folder even if the player never
  // opens the folder choice.
  uiState().chosenInstallFolder.set(path);
  const std::string& cachePath = launcherValues().installFolderCachePath;
  auto cached = paths::PathExists(cachePath);
  // Counts as remembered only when a cache path is configured and the file is known to exist; a
  // failed look-up is treated as no file.
  const bool remembered = !cachePath.empty() && cached.ok() && cached.value();

  std::vector<CanvasObjectPtr> elements;
  elements.push_back(iconAt("mw_icon"));
  const ImgPosition rectangle = layoutPlace("mw_rectangle");
  elements.push_back(
      loadRectangle(layoutColor("mw_rectangle"), rectangle.Left, rectangle.Top, rectangle.Width, rectangle.High));
  // Made before the folder button because that button's action takes this text object.
  auto pathText = requiredText("mw_pathText", remembered ? readWholeFile(cachePath) : path, false);
  elements.push_back(pathText);
  const ImgPosition start = layoutPlace("mw_startButton");
  elements.push_back(imgButton(picturePath("startButton.png"), startDownloadBtnFunc(message), start.Left, start.Top,
                               start.Width, start.High));
  elements.push_back(getTextC("mw_editorName", picturePath("editorName.png")));
  elements.push_back(getTextC("mw_foldText", picturePath("foldText.png")));
  const ImgPosition fold = layoutPlace("mw_foldButton");
  auto foldButton = imgButton(picturePath("foldButton.png"), selectFoldBtnFunc(path, pathText), fold.Left, fold.Top,
                              fold.Width, fold.High);
  // The button is still created and added when a folder is remembered; it is only hidden.
  if (remembered) foldButton->Hide();
  elements.push_back(foldButton);
  return windowFrame(std::move(elements));
}

// ---- The update window ----

void Update(const JudgeUpdateMessage& message) {
  // As in the main window, the start and cancel actions share this copy, which outlives the call.
  auto copy = std::make_shared<JudgeUpdateMessage>(message);
  LOG_INFO("Start UpdateGameShell");
  getStorageInfo();
  UiState& ui = uiState();
  if (!ui.window) {
    LOG_ERROR("the update window cannot be shown: no display");
    return;
  }
  updateWindowContainerGetter(ui.window, copy);
  showAndRun();
}

// A forced update has its own window size and button place and offers no cancel button. The other
// form adds the cancel button and, for one edition, a prompt.
void updateWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window,
                                 std::shared_ptr<JudgeUpdateMessage> message) {
  const bool forced = abValues().forceUpdate;
  ImgPosition button;
  std::string picture = "updateButton.png";
  if (forced) {
    sizeWindow("uw_force_window");
    button = layoutPlace("uw_force_updateButton");
  } else {
    sizeWindow("uw_unforce_window");
    button = layoutPlace("uw_unforce_updateButton");
    // The short picture is used only in the R58 look and only here, where the cancel button also
    // takes part in the window.
    if (uiState().r58) picture = "updateShortBtn.png";
  }
  std::vector<CanvasObjectPtr> elements;
  elements.push_back(iconAt("uw_icon"));
  elements.push_back(getTextC("mw_editorName", picturePath("editorName.png")));
  elements.push_back(imgButton(picturePath(picture), startDownloadBtnFunc(message), button.Left, button.Top,
                               button.Width, button.High));
  if (!forced) {
    const ImgPosition cancel = layoutPlace("uw_cancelButton");
    elements.push_back(imgButton(picturePath("cancelButton.png"), cancelUpdateFunc(message), cancel.Left,
                                 cancel.Top, cancel.Width, cancel.High));
    if (launcherValues().editionKey == "Overseas_Editor_Win64") {
      const TextSet set = layoutText("uw_promptText");
      auto prompt = loadTextContainer(set.Text, set.Bold, layoutColor("uw_promptText"), set.Left, set.Top,
                                      set.FontSize);
      // A prompt without a font size in the layout is left out silently, unlike the required
      // texts, which fall back.
      if (prompt.ok()) elements.push_back(prompt.value());
    }
  }
  window->SetContent(windowFrame(std::move(elements)));
}

// ---- The download window ----

void StartDownloadWindow(double total) {
  LOG_INFO("Start Download Window!");
  UiState& ui = uiState();
  // Returning here also means that no refresh thread is started when there is no window.
  if (!ui.window) return;
  sizeWindow("dw_window");
  downloadWindowContainerGetter(ui.window, total);
}

// Starting from 0 (no cap) the taps give 524288, 1048576, 2097152, 5242880, 10485760 and then 0
// again. A cap between two steps moves to the next higher one: 600000 becomes 1048576.
std::int64_t nextSpeedLimit(std::int64_t current) {
  // Takes the first larger step, so kSpeedLimitSteps must stay in ascending order.
  for (const std::int64_t step : kSpeedLimitSteps) {
    if (step > current) return step;
  }
  return 0;
}

namespace {

// The download window's optional controls; a layout without their keys has none of them.
void addDownloadControls(std::vector<CanvasObjectPtr>& elements) {
  const ImgPosition pause = layoutPlace("dw_pauseButton");
  if (pause.Width > 0 && pause.High > 0) {
    // Both pictures in one button, one shown at a time.
    auto button = imgButton(picturePath("pauseButton.png"), nullptr, pause.Left, pause.Top, pause.Width, pause.High);
    auto resume = toolkit::Picture::FromFile(picturePath("resumeButton.png"));
    resume->SetFill(toolkit::FillMode::Contain);
    resume->Resize({pause.Width, pause.High});
    resume->Hide();
    button->Append(resume);
    // The first item is the pause picture that imgButton appended; the resume picture came after
    // it.
    const auto pausePicture = button->Items().front();
    // The button stores this function, so a shared pointer to itself would keep it alive for ever.
    // The weak one is locked only for the redraw.
    button->OnTapped = [pausePicture, resume, weak = std::weak_ptr<toolkit::MultipartButton>(button)] {
      const bool paused = !downloadValues().paused.load();
      setDownloadPaused(paused);
      if (paused) {
        pausePicture->Hide();
        resume->Show();
      } else {
        resume->Hide();
        pausePicture->Show();
      }
      if (auto self = weak.lock()) self->Refresh();
    };
    elements.push_back(button);
  }
  // Made before the button, whose action captures it. It may be null when the layout has a button
  // but no label.
  auto limitText = optionalText("dw_limitText", speedLimitText(downloadValues().speedCap.get(), windowLanguage()));
  if (limitText) elements.push_back(limitText);
  const ImgPosition limit = layoutPlace("dw_limitButton");
  if (limit.Width > 0 && limit.High > 0) {
    elements.push_back(imgButton(
        picturePath("limitButton.png"),
        [limitText] {
          auto& cap = downloadValues().speedCap;
          cap.set(nextSpeedLimit(cap.get()));
          LOG_INFO("the player set the download rate cap to {} bytes a second", cap.get());
          // The cap has already changed at this point; without a label there is just nothing to
          // redraw.
          if (!limitText) return;
          limitText->SetText(speedLimitText(cap.get(), windowLanguage()));
          limitText->Resize(limitText->MinSize());
          limitText->Refresh();
        },
        limit.Left, limit.Top, limit.Width, limit.High));
  }
}

}  // namespace

// `total` is the upper end of the bar, so downloadProgress has to count in the same unit. The
// total is also handed to the progress view as a whole number.
void downloadWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window, double total) {
  std::vector<CanvasObjectPtr> elements;
  elements.push_back(iconAt("dw_icon"));
  elements.push_back(getTextC("dw_editorName", picturePath("editorName.png")));

  // Missing colours stay transparent: the theme's bar colour is never used here.
  auto bar = toolkit::NewProgressBarWithBackground(layoutColor("barColor"), layoutColor("barBackgroundColor"),
                                                   downloadValues().downloadProgress);
  // An empty result keeps the bar from writing a text of its own; the speed and progress lines are
  // separate objects.
  bar->TextFormatter = [] { return std::string(); };
  bar->Min = 0;
  bar->Max = total;
  const ImgPosition place = layoutPlace("dw_progressBar");
  bar->Resize({place.Width, place.High});
  auto barBox = toolkit::NewWithoutLayout({bar});
  // The box carries the place from the layout, while the bar inside has only its size set.
  setContainerLoc(barBox, place.Left, place.Top, place.Width, place.High);
  elements.push_back(barBox);

  elements.push_back(getTextC("dw_downloadSpeedText", picturePath("downloadSpeedText.png")));
  const TextSet indication = layoutText("dw_indicationText");
  auto speed = requiredText("dw_indicationText", downloadValues().downloadSpeedText->Get(), indication.Bold);
  // Needs no null test: requiredText gives a text even when the key has no font size.
  elements.push_back(speed);
  platform::runDetached([speed] { refreshTextPerSecond(speed); });

  // "412.3 MiB of 1.2 GiB · about 3 min left", from the bytes on disk (download_progress.h).
  auto view = std::make_shared<DownloadProgressView>(static_cast<std::int64_t>(total), windowLanguage());
  // The view is shared with the thread below, which goes on with the same view that gave this
  // first line.
  if (auto line = optionalText("dw_progressText", view->next())) {
    elements.push_back(line);
    keepLineCurrent(line, [view] { return view->next(); }, std::chrono::seconds(1));
  }
  addDownloadControls(elements);
  window->SetContent(windowFrame(std::move(elements)));
}

// Never returns, so it must run on a thread of its own. Unlike keepLineCurrent it redraws each
// second even when the text is the same.
void refreshTextPerSecond(std::shared_ptr<toolkit::Text> text) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    text->SetText(downloadValues().downloadSpeedText->Get());
    text->Resize(text->MinSize());
    text->Refresh();
  }
}

// ---- The unpack and check windows ----

std::shared_ptr<toolkit::Container> getAnimationDots(std::chrono::nanoseconds period, float dotSize, float spacing,
                                                     float left, float top) {
  std::vector<std::shared_ptr<toolkit::Circle>> dots;
  std::vector<CanvasObjectPtr> objects;
  for (int i = 0; i < 3; ++i) {
    auto dot = std::make_shared<toolkit::Circle>(Rgba{0, 0, 0, 255});
    dot->Resize({dotSize, dotSize});
    // With a dot size of 8 and a spacing of 14 the dots start at 0, 14 and 28, which leaves gaps
    // of 6 between them.
    dot->Move({spacing * static_cast<float>(i), 0});
    dots.push_back(dot);
    objects.push_back(dot);
  }
  auto container = toolkit::NewWithoutLayout(std::move(objects));
  container->Resize(container->MinSize());
  container->Move({left, top});
  for (int i = 0; i < 3; ++i) {
    // Spreads the starts over one period: for one second the delays are 0, 333333333 and 666666666
    // nanoseconds, so the dots light up one after another.
    const std::chrono::nanoseconds delay = i * (period / 3);
    platform::runDetached([dot = dots[i], delay] { dotChangeColor(dot, delay); });
  }
  return container;
}

// The wait blocks the calling thread, which is why each dot gets its own.
void dotChangeColor(std::shared_ptr<toolkit::Circle> dot, std::chrono::nanoseconds delay) {
  std::this_thread::sleep_for(delay);
  // The length of one second is fixed here, while the delays follow the caller's period. The two
  // must agree for the dots to stay a third of a round apart; addDots passes one second.
  auto animation = toolkit::NewColorRGBAAnimation(Rgba{176, 176, 176, 255}, Rgba{0, 0, 0, 255},
                                                  std::chrono::seconds(1), [dot](Rgba color) {
                                                    dot->SetFillColor(color);
                                                    dot->Refresh();
                                                  });
  animation->RepeatCount = toolkit::Animation::RepeatForever;
  // Each round fades from grey to black and then jumps back to grey, without a fade in the other
  // direction.
  animation->AutoReverse = false;
  animation->Start();
}

namespace {
// The place and size are fixed numbers, not layout values, and the R58 look has no dots at all.
void addDots(std::vector<CanvasObjectPtr>& elements) {
  if (!uiState().r58) elements.push_back(getAnimationDots(std::chrono::seconds(1), 8, 14, 300, 240));
}
}  // namespace

void StartVerifyWindow() {
  LOG_INFO("Start VerifyWindow");
  UiState& ui = uiState();
  if (!ui.window) return;
  sizeWindow("vw_window");
  verifyWindowContainerGetter(ui.window);
}

void verifyWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window) {
  std::vector<CanvasObjectPtr> elements;
  elements.push_back(iconAt("vw_icon"));
  elements.push_back(getTextC("vw_editorName", picturePath("editorName.png")));
  elements.push_back(getTextC("vw_unpackText", picturePath("unpackText.png")));
  addDots(elements);
  // "Unpacking… 42 %", then "Checking files… 1,204 of 6,000" (unpack_progress.h); looked at four
  // times a second, as the archiver redraws its own line five times a second.
  const auto language = windowLanguage();
  // Captures the language by value, because the thread goes on calling it after this function has
  // returned.
  auto unpackLine = [language] { return unpackProgressText(unpackProgress().state(), language); };
  if (auto line = optionalText("vw_progressText", unpackLine())) {
    elements.push_back(line);
    keepLineCurrent(line, unpackLine, std::chrono::milliseconds(250));
  }
  window->SetContent(windowFrame(std::move(elements)));
}

namespace {

// The common part of the check and self-update contents; a change here shows in both.
std::vector<CanvasObjectPtr> checkWindowElements() {
  std::vector<CanvasObjectPtr> elements;
  elements.push_back(iconAt("cw_icon"));
  elements.push_back(getTextC("cw_editorName", picturePath("editorName.png")));
  elements.push_back(getTextC("cw_checkText", picturePath("checkText.png")));
  addDots(elements);
  return elements;
}

}  // namespace

void checkWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window) {
  window->SetContent(windowFrame(checkWindowElements()));
}

void selfUpdateWindowContainerGetter(const std::shared_ptr<toolkit::Window>& window, std::int64_t total) {
  auto elements = checkWindowElements();
  const auto language = windowLanguage();
  auto view = std::make_shared<DownloadProgressView>(total, language);
  // Copies of this function share one view, so the first line and the thread's later ones come
  // from the same progress samples.
  auto updateLine = [view, language] { return launcherUpdateText(view->next(), language); };
  // Without a line the player would look at a check that seems stuck for as long as the installer
  // takes; a layout without a place of its own for it lends the unpack window's, as large a window.
  const char* key = layoutText("cw_progressText").FontSize > 0 ? "cw_progressText" : "vw_progressText";
  if (auto line = optionalText(key, updateLine())) {
    elements.push_back(line);
    keepLineCurrent(line, updateLine, std::chrono::seconds(1));
  }
  window->SetContent(windowFrame(std::move(elements)));
}

// With `run` false it only swaps the content and returns, for a window whose event loop is already
// running. With `run` true it shows the window and stays in the loop.
void ShowCheckWindow(bool run) {
  LOG_INFO("Start CheckWindow");
  UiState& ui = uiState();
  if (ui.window) {
    sizeWindow("cw_window");
    checkWindowContainerGetter(ui.window);
  }
  LOG_INFO("before CheckWindow.Show()");
  if (run) {
    if (ui.window) {
      ui.window->Show();
      ui.app->Run();
    } else {
      // No display: the game-start task ends the process, as it would with the window open.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  LOG_INFO("after CheckWindow.Show()");
}

void ShowSelfUpdateWindow(std::int64_t total) {
  LOG_INFO("Start SelfUpdateWindow");
  UiState& ui = uiState();
  if (!ui.window) {
    // No display: the download task ends the process, as it does with the window open.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // Uses the check window's size key, as the content is the check window's with one more line.
  sizeWindow("cw_window");
  selfUpdateWindowContainerGetter(ui.window, total);
  ui.window->Show();
  ui.app->Run();
}

}  // namespace launcher
