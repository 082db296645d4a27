// The launcher's windows on the headless driver: places measured from the content area,
// both looks, the makers' fallbacks and the two forms of the main and update windows.
#include <gtest/gtest.h>

#include "common/paths.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/json_record.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "download/download_values.h"
#include "install/disk_rules.h"
#include "install/install_hooks.h"
#include "log/log.h"
#include "services/qv_get_version.h"
#include "support/temp_dir.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/headless_driver.h"
#include "toolkit/painter/painter.h"
#include "toolkit/widget/multipart_button.h"
#include "toolkit/widget/progressbar.h"
#include "ui/launcher_theme.h"
#include "ui/windows.h"
#include "unpack/unpack_progress.h"

namespace {

using launcher::ImgPosition;
using launcher::TextSet;
using launcher::uiState;
using toolkit::RecordingPainter;

// One headless application for the whole binary: the dot animations and the speed refresh
// run on detached tasks that may outlive a test.
void ensureHeadlessApp() {
  // Made by the first call and kept by the later ones, so bringUp replaces the window and the
  // title bar but not the app they run on.
  if (!uiState().app) {
    uiState().app = std::make_unique<toolkit::App>(std::make_unique<toolkit::HeadlessDriver>());
  }
}

// Places are x, y, width, height; text sets are x, y, text size, text, bold. The keys left out
// matter as much as those present: cw_editorName has no text set, the progress bar has no
// background colour, and there are no pause, limit or progress line keys. Tests for those optional
// parts add the keys to a copy, so adding one here would break the tests that expect it to be
// missing.
launcher::launcherConfig sampleLayout() {
  launcher::launcherConfig config;
  auto& places = config.ImgsPosition;
  places["cw_window"] = {0, 0, 640, 300};
  places["cw_icon"] = {24, 16, 64, 64};
  places["cw_editorName"] = {100, 30, 200, 32};
  places["cw_checkText"] = {24, 150, 320, 24};
  places["mw_window"] = {0, 0, 640, 360};
  places["mw_icon"] = {24, 16, 64, 64};
  places["mw_foldButton"] = {496, 188, 120, 36};
  places["mw_startButton"] = {220, 250, 200, 48};
  places["mw_rectangle"] = {24, 188, 460, 36};
  places["uw_force_window"] = {0, 0, 480, 300};
  places["uw_unforce_window"] = {0, 0, 480, 280};
  places["uw_force_updateButton"] = {140, 190, 200, 48};
  places["uw_unforce_updateButton"] = {80, 190, 140, 48};
  places["uw_cancelButton"] = {260, 190, 140, 48};
  places["dw_window"] = {0, 0, 640, 300};
  places["dw_progressBar"] = {24, 150, 592, 12};
  // The text "ignored" must not show up in a window: the main window writes the install folder at
  // this place instead.
  config.TextsSet["mw_pathText"] = {34, 197, 14, "ignored", true};
  config.TextsSet["cw_checkText"] = {24, 150, 15, "Checking", false};
  config.TextsSet["uw_promptText"] = {24, 110, 14, "Update now?", false};
  config.TextsSet["dw_indicationText"] = {150, 176, 13, "", true};
  config.Colors["mw_pathText"] = {10, 20, 30, 255};
  config.Colors["barColor"] = {240, 140, 26, 255};
  return config;
}

// Brings the look up as the start-up does, with a fresh window slot.
void bringUp(const std::string& uiStyle, launcher::launcherConfig config = sampleLayout(),
             const std::string& edition = "Editor_Win64", const std::string& launcherDir = "/opt/launcher") {
  // The resets come before the assignments, which they would otherwise undo, and AppInit comes
  // last because it picks the look from uiStyle and fills the emptied window slot. The download
  // values are not reset here, so tests that depend on them call resetDownloadValues themselves.
  launcher::resetLauncherValues();
  launcher::resetDiskState();
  launcher::resetInstallValues();
  launcher::resetThemeSlot();
  auto& values = launcher::launcherValues();
  values.launcherDir = launcherDir;
  values.uiStyle = uiStyle;
  values.editionKey = edition;
  values.config = std::move(config);
  ensureHeadlessApp();
  uiState().window.reset();
  uiState().titleBar.reset();
  launcher::AppInit();
}

RecordingPainter paint() {
  // A new recorder for each call keeps the entries of one drawing apart from those of an earlier
  // one, so counts such as the three dots stay right.
  RecordingPainter painter;
  toolkit::PaintWindow(*uiState().window, painter, 1);
  return painter;
}

// Gives the first entry of this kind whose text ends with nameEnd, or null. Matching the end finds
// a picture by its file name whatever folder it lies in; case counts, so "icon.png" does not match
// "titleIcon.png". The pointer leads into painter.entries, so the painter must outlive it.
const RecordingPainter::Entry* findEntry(const RecordingPainter& painter, const std::string& kind,
                                         const std::string& nameEnd) {
  for (const auto& entry : painter.entries) {
    // The length is checked first because the subtraction below is unsigned: for a text shorter
    // than nameEnd it would wrap round and compare would throw. An empty nameEnd passes both
    // checks and matches the first entry of the kind.
    if (entry.kind == kind && entry.text.size() >= nameEnd.size() &&
        entry.text.compare(entry.text.size() - nameEnd.size(), nameEnd.size(), nameEnd) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

int countEntries(const RecordingPainter& painter, const std::string& kind) {
  return static_cast<int>(std::count_if(painter.entries.begin(), painter.entries.end(),
                                        [&](const auto& e) { return e.kind == kind; }));
}

TEST(LauncherLook, BothLooksSetTitleBarFolderNameAndBackground) {
  struct Case {
    std::string uiStyle;
    float barHeight;
    bool minButton;
    std::string folderName;
    toolkit::Rgba background;
  } cases[] = {
      {"R58", 34, false, "R58", {0, 0, 0, 255}},
      {"Quelt", 32, true, "Orvane", {243, 243, 243, 255}},
      {"r58", 32, true, "Orvane", {243, 243, 243, 255}},  // the mode is case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uiStyle);
    bringUp(c.uiStyle);
    ASSERT_NE(uiState().window, nullptr);
    ASSERT_NE(uiState().titleBar, nullptr);
    EXPECT_EQ(uiState().titleBar->MinHeight, c.barHeight);
    EXPECT_EQ(uiState().titleBar->MinBtn != nullptr, c.minButton);
    EXPECT_NE(uiState().titleBar->CloseBtn, nullptr);
    EXPECT_EQ(uiState().titleBar->Background != nullptr, c.uiStyle == "R58");
    // The folder name is a side effect of AppInit: bringUp has just reset the disk state, so the
    // value can only come from this look.
    EXPECT_EQ(launcher::diskState().defaultFolderName, c.folderName);
    // Joined by the platform's path rules ("\\" on Windows).
    const std::string resources = paths::joinPath("/opt/launcher", "resources");
    EXPECT_EQ(uiState().resourceFolder, resources);
    EXPECT_EQ(launcher::picturePath("icon.png"), paths::joinPath(resources, "icon.png"));
    // The background is read from a painted window, so some content has to be set first; the check
    // window is the simplest one.
    launcher::ShowCheckWindow(false);
    EXPECT_EQ(paint().background, c.background);
  }
}

// The taskbar and the task switcher show the product name the build was configured with
// (LAUNCHER_PRODUCT_NAME, which the installer and the file properties use too).
TEST(LauncherLook, TheWindowIsNamedAfterTheConfiguredProduct) {
  EXPECT_STREQ(launcher::launcherWindowName(), CONFIGURED_PRODUCT_NAME);
}

TEST(LauncherLook, TheWindowSlotIsFilledOnceAndTheR58TitleFollowsTheVersion) {
  bringUp("R58");
  auto first = uiState().window;
  // The slot is already filled by bringUp, so this call must keep that window and only renew the
  // title. A second window here would leave the first pointer out of date.
  launcher::TitleInit("1.4.2");
  EXPECT_EQ(uiState().window, first);
  launcher::ShowCheckWindow(false);
  const auto painter = paint();
  EXPECT_NE(findEntry(painter, "text", "Editor_1.4.2"), nullptr);
  const auto* icon = findEntry(painter, "picture", "titleIcon.png");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->absolute.X, 10);
  EXPECT_EQ(icon->absolute.Y, 10);
  EXPECT_EQ(icon->size.Width, 31);
  EXPECT_EQ(icon->size.Height, 14);
}

TEST(LauncherLayout, PlacesAreMeasuredFromTheContentAreaBelowTheTitleBar) {
  // The origin is where the content area starts: 4 more than the title bar heights of 34 for R58
  // and 32 for Quelt. A place with y = 16, such as the icon's, is therefore drawn at 54 in R58 and
  // at 52 in Quelt, while x is not shifted.
  for (const auto& [uiStyle, origin] : {std::pair<std::string, float>{"R58", 38}, {"Quelt", 36}}) {
    SCOPED_TRACE(uiStyle);
    bringUp(uiStyle);
    launcher::ShowCheckWindow(false);
    EXPECT_EQ(uiState().window->CanvasSize().Width, 640);
    EXPECT_EQ(uiState().window->CanvasSize().Height, 300);
    EXPECT_TRUE(uiState().window->FixedSize());
    const auto painter = paint();
    const auto* icon = findEntry(painter, "picture", "icon.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->absolute.X, 24);
    EXPECT_EQ(icon->absolute.Y, 16 + origin);
    EXPECT_EQ(icon->size.Width, 64);
    const auto* check = findEntry(painter, "text", "Checking");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->absolute.X, 24);
    EXPECT_EQ(check->absolute.Y, 150 + origin);
    // The product name has no text set, so its picture stands at its place.
    const auto* name = findEntry(painter, "picture", "editorName.png");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->absolute.Y, 30 + origin);
    // The dots: outside R58 three black circles at (300, 240) of the content area.
    const int circles = countEntries(painter, "circle");
    if (uiStyle == "R58") {
      EXPECT_EQ(circles, 0);
    } else {
      ASSERT_EQ(circles, 3);
      // The empty ending matches any circle, so this is the first dot drawn.
      const auto* dot = findEntry(painter, "circle", "");
      EXPECT_EQ(dot->absolute.X, 300);
      EXPECT_EQ(dot->absolute.Y, 240 + origin);
      EXPECT_EQ(dot->size.Width, 8);
    }
  }
}

TEST(LauncherLayout, MissingKeysReadAsZeroRecords) {
  bringUp("Quelt", launcher::launcherConfig{});
  EXPECT_EQ(launcher::layoutPlace("mw_icon"), ImgPosition{});
  EXPECT_EQ(launcher::layoutText("cw_checkText"), TextSet{});
  EXPECT_EQ(launcher::layoutColor("barColor"), (toolkit::Rgba{0, 0, 0, 0}));
  // The last argument is the text size, and size 0 is how a missing text set is noticed: its zero
  // record reads as size 0. The other arguments are ordinary here, so the size alone causes the
  // error.
  auto text = launcher::loadText("", false, "x", {}, 5, 5, 0);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "textSet not exist");
  // With no text set the maker falls back to the picture, and with no place either its box is 0 x
  // 0 at the origin. The element still holds one object, so callers get something to add to a
  // window even from an empty layout.
  auto element = launcher::getTextC("cw_checkText", "/r/checkText.png");
  EXPECT_EQ(element->Position().X, 0);
  EXPECT_EQ(element->Size().Width, 0);
  ASSERT_EQ(element->Objects().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<toolkit::Picture>(element->Objects()[0]), nullptr);
  // A window of size 0 x 0 is enlarged by the toolkit to its content's minimum size.
  launcher::ShowCheckWindow(false);
  EXPECT_GT(uiState().window->CanvasSize().Height, 0);
}

TEST(LauncherMakers, ButtonKeepsThePictureAspectInsideItsTapArea) {
  testing_support::TempDir dir;
  // A 1 x 1 PNG: square, so a 120 x 40 box shows it 40 x 40 in its middle.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
      "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae" "B`\x82",
      70);
  // The bytes contain zeros, so the string above is built with its length of 70; without it the
  // string would end at the first zero and the picture would not decode.
  const auto path = dir.write("square.png", png).string();
  int taps = 0;
  auto button = launcher::imgButton(path, [&] { ++taps; }, 30, 40, 120, 40);
  EXPECT_EQ(button->Position().X, 30);
  EXPECT_EQ(button->Position().Y, 40);
  EXPECT_EQ(button->Size().Width, 120);
  EXPECT_EQ(button->Size().Height, 40);
  auto picture = std::dynamic_pointer_cast<toolkit::Picture>(button->Items().at(0));
  ASSERT_NE(picture, nullptr);
  // The picture must really have been decoded, since the placement below depends on its own width
  // and height.
  ASSERT_NE(picture->Decoded(), nullptr);
  const auto shown = picture->PlacementIn({120, 40});
  EXPECT_EQ(shown.Size.Width, 40);
  EXPECT_EQ(shown.Size.Height, 40);
  // The 40 wide picture is centred in the 120 wide box: (120 - 40) / 2 = 40 is left free on each
  // side.
  EXPECT_EQ(shown.Pos.X, 40);
  button->OnTapped();
  EXPECT_EQ(taps, 1);
}

TEST(LauncherMakers, TextsKeepOnlyBoldAndImagesStretch) {
  bringUp("Quelt");
  // The arguments after the colour are x, y and text size; the size must not be 0 or no text is
  // made.
  auto text = launcher::loadText("", true, "Hi", {1, 2, 3, 255}, 7, 8, 19);
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text.value()->Style().Bold);
  EXPECT_FALSE(text.value()->Style().Italic);
  EXPECT_EQ(text.value()->TextSize(), 19);
  EXPECT_EQ(text.value()->Position().X, 7);
  auto box = launcher::loadTextContainer("Hi", false, {}, 11, 12, 10);
  ASSERT_TRUE(box.ok());
  EXPECT_EQ(box.value()->Position().Y, 12);
  // The box carries the position and the text inside it stays at 0, or the offset would count
  // twice when drawn.
  EXPECT_EQ(box.value()->Objects().at(0)->Position().X, 0);
  auto image = launcher::loadImageContainer("/nowhere.png", 3, 4, 50, 60);
  EXPECT_EQ(image->Size().Width, 50);
  // The picture takes the full 50 x 60 of its box, unlike the button's, which keeps its aspect.
  EXPECT_EQ(image->Objects().at(0)->Size().Height, 60);
  auto rect = launcher::loadRectangle({9, 9, 9, 9}, 1, 2, 3, 4);
  EXPECT_EQ(rect->FillColor(), (toolkit::Rgba{9, 9, 9, 9}));
  EXPECT_EQ(rect->Size().Height, 4);
  // A bare container has no layout that would move or resize it, so the values read back are just
  // those set here.
  auto loc = toolkit::NewWithoutLayout();
  launcher::setContainerLoc(loc, 5, 6, 70, 80);
  EXPECT_EQ(loc->Position().X, 5);
  EXPECT_EQ(loc->Size().Height, 80);
}

TEST(LauncherWindows, MainWindowHasTwoForms) {
  testing_support::TempDir dir;
  // The second form appears when the cache file holds a folder from an earlier choice; in the
  // first round the path names a file that was not written.
  for (bool remembered : {false, true}) {
    SCOPED_TRACE(remembered);
    bringUp("Quelt");
    auto& values = launcher::launcherValues();
    // Set after bringUp, which resets the launcher values, and before the container is made, which
    // reads the file.
    values.installFolderCachePath = (dir.path() / (remembered ? "with.config" : "none.config")).string();
    if (remembered) dir.write("with.config", "  E:\\Games\\Orvane ");
    auto content = launcher::getMainWindowContainer("D:\\Orvane", std::make_shared<launcher::JudgeUpdateMessage>());
    uiState().window->SetContent(content);
    // The chosen folder is the one passed in, even in the form that shows the remembered one.
    EXPECT_EQ(uiState().chosenInstallFolder.get(), "D:\\Orvane");
    const auto painter = paint();
    // The remembered folder is shown as it stands in the file, with its spaces; trimming it for
    // display would break this lookup.
    const auto* path = findEntry(painter, "text", remembered ? "  E:\\Games\\Orvane " : "D:\\Orvane");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->absolute.Y, 197 + 36);
    EXPECT_EQ(path->color, (toolkit::Rgba{10, 20, 30, 255}));
    // Once a folder is remembered it can no longer be changed in this window, so the folder button
    // goes while the start button stays.
    EXPECT_EQ(findEntry(painter, "picture", "foldButton.png") != nullptr, !remembered);
    EXPECT_NE(findEntry(painter, "picture", "startButton.png"), nullptr);
  }
}

TEST(LauncherWindows, UpdateWindowFormsFollowForceUpdateLookAndEdition) {
  // The form picks the window: forced uses uw_force_window, 300 high and without a cancel button,
  // optional uses uw_unforce_window, 280 high and with one. Only the optional form in R58 takes
  // the short button picture. Of these cases only the optional overseas one shows the prompt; the
  // mobile edition in the same look and form goes without it, although the layout has the text for
  // both.
  struct Case {
    std::string uiStyle;
    std::string edition;
    bool forced;
    std::string button;
    bool cancel;
    bool prompt;
    float height;
  } cases[] = {
      {"R58", "Editor_Win64", true, "updateButton.png", false, false, 300},
      {"R58", "Editor_Win64", false, "updateShortBtn.png", true, false, 280},
      {"Quelt", "Overseas_Editor_Win64", true, "updateButton.png", false, false, 300},
      {"Quelt", "Overseas_Editor_Win64", false, "updateButton.png", true, true, 280},
      {"Quelt", "Mobile_Win64", false, "updateButton.png", true, false, 280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uiStyle + " " + c.edition + (c.forced ? " forced" : " optional"));
    bringUp(c.uiStyle, sampleLayout(), c.edition);
    // The getter decides on the form while it builds the window, so the flag has to be set before
    // that call.
    launcher::abValues().forceUpdate = c.forced;
    launcher::updateWindowContainerGetter(uiState().window, std::make_shared<launcher::JudgeUpdateMessage>());
    EXPECT_EQ(uiState().window->CanvasSize().Height, c.height);
    const auto painter = paint();
    EXPECT_NE(findEntry(painter, "picture", c.button), nullptr);
    EXPECT_EQ(findEntry(painter, "picture", "cancelButton.png") != nullptr, c.cancel);
    EXPECT_EQ(findEntry(painter, "text", "Update now?") != nullptr, c.prompt);
  }
}

// The shipped samples with their real pictures: Update, the main action, is drawn at least as
// large as Later in both forms of both looks.
TEST(LauncherWindows, SampleLooksDrawUpdateAtLeastAsLargeAsLater) {
  const std::string bin = LAUNCHER_BIN_DIR;
  for (const std::string sample : {"launcherConfig.quelt.json", "launcherConfig.r58.json"}) {
    auto config = json::decode<launcher::launcherConfig>(
        testing_support::readFile(std::filesystem::path(bin) / "resources" / "samples" / sample));
    ASSERT_TRUE(config.ok()) << sample;
    const std::string uiStyle = config.value().UI;
    for (bool forced : {true, false}) {
      SCOPED_TRACE(sample + (forced ? " forced" : " optional"));
      // The launcher directory is the build's own here, not the made-up one of the other tests, so
      // that picturePath leads to pictures that can be decoded and measured.
      bringUp(uiStyle, config.value(), "Overseas_Editor_Win64", bin);
      launcher::abValues().forceUpdate = forced;
      launcher::updateWindowContainerGetter(uiState().window, std::make_shared<launcher::JudgeUpdateMessage>());
      const auto painter = paint();
      // The area the picture's pixels take inside its box (the button keeps the aspect).
      auto drawnArea = [&](const std::string& name) {
        // Loads the drawn picture again and fits it into the recorded box, as the entry's size is
        // that of the box and not of the visible pixels. A square picture in a 140 x 48 box would
        // count as 48 x 48 = 2304, not 6720. A picture that was not drawn gives -1, which the
        // checks for more than 0 below turn into a failure.
        for (const auto& entry : painter.entries) {
          if (entry.kind != "picture" || !entry.text.ends_with(name)) continue;
          auto picture = toolkit::Picture::FromFile(launcher::picturePath(name));
          picture->SetFill(toolkit::FillMode::Contain);
          const auto place = picture->PlacementIn(entry.size);
          return place.Size.Width * place.Size.Height;
        }
        return -1.0f;
      };
      // The condition reads as (forced or not R58), since || binds tighter than ?:, so the short
      // picture is left for the optional R58 form alone.
      const std::string update = forced || uiStyle != "R58" ? "updateButton.png" : "updateShortBtn.png";
      const float updateArea = drawnArea(update);
      ASSERT_GT(updateArea, 0) << update;
      // The forced form has no Later button, so there is nothing to compare with.
      if (!forced) {
        const float laterArea = drawnArea("cancelButton.png");
        ASSERT_GT(laterArea, 0);
        EXPECT_GE(updateArea, laterArea);
      }
      // Never scaled down from the picture's own size.
      auto own = toolkit::Picture::FromFile(launcher::picturePath(update))->Decoded();
      ASSERT_NE(own, nullptr);
      // Comparing areas is enough, because the fitted picture keeps its aspect: a smaller area
      // would mean that both sides had shrunk.
      EXPECT_GE(updateArea, static_cast<float>(own->width * own->height));
    }
  }
}

TEST(LauncherWindows, DownloadWindowBindsTheBarToTheProgressWithoutLabel) {
  bringUp("Quelt");
  // This is 3 GiB, 3 * 1024 * 1024 * 1024, more than a 32-bit integer can hold, so the bar has to
  // carry its range as a double.
  const double total = 3221225472.0;
  launcher::downloadValues().downloadSpeedText->Set("1.5MB/s");
  launcher::StartDownloadWindow(total);
  auto frame = std::dynamic_pointer_cast<toolkit::Container>(uiState().window->Content());
  ASSERT_NE(frame, nullptr);
  // The frame's last object is the area that holds the placed elements. The bar sits one level
  // deeper, in a box with its place and size, so the search goes through the containers inside the
  // area.
  auto area = std::dynamic_pointer_cast<toolkit::Container>(frame->Objects().back());
  std::shared_ptr<toolkit::ProgressBar> bar;
  for (const auto& element : area->Objects()) {
    if (auto box = std::dynamic_pointer_cast<toolkit::Container>(element)) {
      for (const auto& inner : box->Objects()) {
        if (auto found = std::dynamic_pointer_cast<toolkit::ProgressBar>(inner)) {
          bar = found;
          EXPECT_EQ(box->Position().X, 24);
          EXPECT_EQ(box->Size().Width, 592);
        }
      }
    }
  }
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Min, 0);
  EXPECT_EQ(bar->Max, total);
  // The bar would otherwise write its own label; an empty text from the formatter keeps it blank.
  EXPECT_EQ(bar->TextFormatter(), "");
  EXPECT_EQ(bar->barColor, (toolkit::OptionalColor{toolkit::Rgba{240, 140, 26, 255}}));
  // A missing key gives a transparent colour, not the theme's.
  EXPECT_EQ(bar->barBackGroundColor, (toolkit::OptionalColor{toolkit::Rgba{0, 0, 0, 0}}));
  launcher::downloadValues().downloadProgress->Set(1024.0);
  // Setting the progress value reaches the bar through work queued on the driver. The headless
  // driver runs that queue only when told to, so without this call the bar could still show the
  // old value.
  static_cast<toolkit::HeadlessDriver&>(uiState().app->driver()).runPending();
  EXPECT_EQ(bar->Value, 1024.0);
  const auto painter = paint();
  const auto* speed = findEntry(painter, "text", "1.5MB/s");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->absolute.X, 150);
  EXPECT_EQ(speed->absolute.Y, 176 + 36);
}

// The download window's pause and speed limit controls: optional layout keys, their taps and texts.
TEST(LauncherWindows, PauseAndSpeedLimitControlsAreOptionalAndDoWhatTheySay) {
  // Collects the buttons that lie directly in the content area, in the order they were added; the
  // test below relies on pause coming before limit.
  const auto buttonsOf = [] {
    std::vector<std::shared_ptr<toolkit::MultipartButton>> buttons;
    auto frame = std::dynamic_pointer_cast<toolkit::Container>(uiState().window->Content());
    auto area = std::dynamic_pointer_cast<toolkit::Container>(frame->Objects().back());
    for (const auto& element : area->Objects()) {
      if (auto b = std::dynamic_pointer_cast<toolkit::MultipartButton>(element)) buttons.push_back(b);
    }
    return buttons;
  };
  // A tap changes bound values, and the widgets follow through queued work, so both lookups below
  // run the queue before they paint.
  const auto settle = [] { static_cast<toolkit::HeadlessDriver&>(uiState().app->driver()).runPending(); };
  const auto painted = [&](const std::string& end) {
    settle();
    // The painter is a temporary that lives until the end of this statement, so the pointer may be
    // compared with null here but must not be kept.
    return findEntry(paint(), "picture", end) != nullptr;
  };
  const auto shows = [&](const std::string& text) {
    settle();
    return findEntry(paint(), "text", text) != nullptr;
  };

  bringUp("Quelt");
  launcher::StartDownloadWindow(1e9);
  EXPECT_TRUE(buttonsOf().empty()) << "a layout without the keys has no controls";

  auto config = sampleLayout();
  config.ImgsPosition["dw_pauseButton"] = {496, 206, 120, 36};
  config.ImgsPosition["dw_limitButton"] = {364, 206, 120, 36};
  config.TextsSet["dw_limitText"] = {24, 214, 13, "", false};
  config.Colors["dw_limitText"] = {200, 200, 200, 255};
  // The edition sets the language of the limit text; with the default Editor_Win64 the English
  // wording checked below would not be expected.
  bringUp("Quelt", config, "Overseas_Editor_Win64");  // an English edition
  // Clears a pause, a cap or a speed text left by an earlier test before the window is built, so
  // that it opens with the pause picture and no limit.
  launcher::resetDownloadValues();
  launcher::StartDownloadWindow(1e9);
  auto buttons = buttonsOf();
  ASSERT_EQ(buttons.size(), 2u);
  auto pause = buttons[0], limit = buttons[1];
  EXPECT_TRUE(painted("pauseButton.png"));
  EXPECT_FALSE(painted("resumeButton.png"));
  EXPECT_TRUE(shows("No speed limit"));

  // One button serves both ways: the first tap pauses, zeroes the speed text and swaps the picture
  // to resume, the second undoes the pause and the swap.
  pause->OnTapped();
  EXPECT_TRUE(launcher::downloadValues().paused.load());
  EXPECT_EQ(launcher::downloadValues().downloadSpeedText->Get(), "0.00 KB/S") << "the speed reads zero";
  EXPECT_TRUE(painted("resumeButton.png"));
  EXPECT_FALSE(painted("pauseButton.png"));
  pause->OnTapped();
  EXPECT_FALSE(launcher::downloadValues().paused.load());
  EXPECT_TRUE(painted("pauseButton.png"));

  limit->OnTapped();
  // The cap is in bytes per second: 512 * 1024 = 524288, shown as 512.0 KiB/s.
  EXPECT_EQ(launcher::downloadValues().speedCap.get(), 512 * 1024);
  EXPECT_TRUE(shows("Speed limit: 512.0 KiB/s"));
  // With the tap above this makes five, which reaches the top step of 10 MiB/s; the sixth goes
  // back to 0, which stands for no limit.
  for (int i = 0; i < 4; ++i) limit->OnTapped();
  EXPECT_EQ(launcher::downloadValues().speedCap.get(), 10 * 1024 * 1024);
  limit->OnTapped();
  EXPECT_EQ(launcher::downloadValues().speedCap.get(), 0) << "after the last step, none";
  EXPECT_TRUE(shows("No speed limit"));
  // The values are shared by the whole process, so the state these taps left must not reach later
  // tests.
  launcher::resetDownloadValues();
}

TEST(LauncherWindows, TheSpeedLimitStepsGoUpFromAnyCapAndBackToNone) {
  const struct {
    std::int64_t current, next;
  } cases[] = {{0, 512 * 1024}, {300 * 1024, 512 * 1024}, {512 * 1024, 1024 * 1024},
               {3 * 1024 * 1024, 5 * 1024 * 1024}, {10 * 1024 * 1024, 0}, {50 * 1024 * 1024, 0}};
  // The next step is the first one above the current cap, even when the cap is not a step itself:
  // 300 KiB goes to 512 KiB and 3 MiB to 5 MiB. At or above the 10 MiB step, as with 50 MiB, it
  // goes to 0.
  for (const auto& c : cases) EXPECT_EQ(launcher::nextSpeedLimit(c.current), c.next) << c.current;
}

// What a window draws, as text for comparing; the dots' colours animate, so theirs are left out.
std::vector<std::string> drawn(const RecordingPainter& painter) {
  std::vector<std::string> lines;
  for (const auto& e : painter.entries) {
    // Place and size are part of the line, so two drawings compare equal only if nothing has moved
    // or been resized.
    std::string line = e.kind + " " + e.text + " at " + std::to_string(e.absolute.X) + "," +
                       std::to_string(e.absolute.Y) + " " + std::to_string(e.size.Width) + "x" +
                       std::to_string(e.size.Height);
    if (e.kind != "circle") {
      line += " " + std::to_string(e.color.R) + "," + std::to_string(e.color.G) + "," + std::to_string(e.color.B) +
              "," + std::to_string(e.color.A);
    }
    lines.push_back(line);
  }
  return lines;
}

// Works for windows that add their progress line last, and gives null when the content is not a
// container or its last element is no text. The frame and the area must each hold at least one
// object, as back() on an empty list is undefined.
std::shared_ptr<toolkit::Text> lastTextOfTheContent() {
  auto frame = std::dynamic_pointer_cast<toolkit::Container>(uiState().window->Content());
  if (!frame) return nullptr;
  auto area = std::dynamic_pointer_cast<toolkit::Container>(frame->Objects().back());
  return area ? std::dynamic_pointer_cast<toolkit::Text>(area->Objects().back()) : nullptr;
}

// The progress lines of the download and unpack windows: drawn where, how and in the language the
// layout file and the edition say, and not at all by a layout file without their keys.
TEST(LauncherWindows, ProgressLinesAreOptionalLayoutKeys) {
  // The text depends on window and edition: Editor_Win64 gets the Chinese wording, the overseas
  // and mobile editions the English one. The origin is the top of the content area in that look,
  // as in the layout test above.
  const struct {
    const char* window;
    const char* key;
    std::string uiStyle;
    std::string edition;
    float origin;
    std::string text;
  } cases[] = {
      {"download", "dw_progressText", "Quelt", "Overseas_Editor_Win64", 36, "0 B of 3.0 GiB"},
      {"download", "dw_progressText", "R58", "Editor_Win64", 38, "0 B / 3.0 GiB"},
      {"unpack", "vw_progressText", "Quelt", "Mobile_Win64", 36, "Unpacking… 42 %"},
      {"unpack", "vw_progressText", "R58", "Editor_Win64", 38, "正在解压… 42 %"},
      {"self-update", "cw_progressText", "Quelt", "Overseas_Editor_Win64", 36, "Updating the launcher: 0 B of 5.0 MiB"},
      {"self-update", "cw_progressText", "R58", "Editor_Win64", 38, "正在更新启动器：0 B / 5.0 MiB"},
  };
  // No bytes written gives the "0 B" in the expected lines, and 42 extracted gives the "42 %".
  // Both are set once for all cases, since bringUp touches neither.
  launcher::resetDownloadValues();
  launcher::unpackProgress().begin();
  launcher::unpackProgress().extracted(42);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.uiStyle);
    // Starts again from a fresh window each time, so the drawings with and without the key differ
    // by the layout alone.
    const auto open = [&](const launcher::launcherConfig& config) {
      bringUp(c.uiStyle, config, c.edition);
      if (std::string(c.window) == "download") {
        launcher::StartDownloadWindow(3221225472.0);
      } else if (std::string(c.window) == "self-update") {
        // 5 << 20 is 5 * 1024 * 1024 bytes, the 5.0 MiB of the expected text.
        launcher::selfUpdateWindowContainerGetter(uiState().window, 5 << 20);
      } else {
        launcher::StartVerifyWindow();
      }
      return drawn(paint());
    };
    const auto without = open(sampleLayout());
    // Without the key the line must be missing altogether, not just empty or misplaced.
    for (const auto& line : without) EXPECT_EQ(line.find(c.text), std::string::npos) << line;

    auto config = sampleLayout();
    // The key gives place, size, weight and colour; its own text is passed over for the progress
    // wording.
    config.TextsSet[c.key] = {24, 126, 13, "ignored", true};
    config.Colors[c.key] = {90, 91, 92, 255};
    auto with = open(config);
    // The window opened with the key is still the current one, so this reads the live text element
    // before the painted entry is checked.
    auto line = lastTextOfTheContent();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Content(), c.text);
    EXPECT_TRUE(line->Style().Bold);
    EXPECT_EQ(line->TextSize(), 13);
    const auto painter = paint();
    const auto* entry = findEntry(painter, "text", c.text);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->absolute.X, 24);
    EXPECT_EQ(entry->absolute.Y, 126 + c.origin);
    EXPECT_EQ(entry->color, (toolkit::Rgba{90, 91, 92, 255}));
    // Everything else is drawn exactly as without the key.
    const auto added = std::find_if(with.begin(), with.end(),
                                    [&](const std::string& l) { return l.find(c.text) != std::string::npos; });
    ASSERT_NE(added, with.end());
    // Taking out that single line must leave the same entries in the same order. A second added
    // line, or an element shifted to make room, would fail the comparison.
    with.erase(added);
    EXPECT_EQ(with, without);
  }
}

// A layout file made before the self-update had its line still shows it: at the unpack window's place.
TEST(LauncherWindows, TheSelfUpdateLineBorrowsTheUnpackLinesPlaceWhenItHasNone) {
  launcher::resetDownloadValues();
  // Written before the window opens, so that its first text already counts 1 MiB of the 4 MiB
  // passed below.
  launcher::downloadValues().bytesWritten = 1 << 20;
  auto config = sampleLayout();
  config.TextsSet["vw_progressText"] = {30, 180, 14, "", false};
  config.Colors["vw_progressText"] = {200, 201, 202, 255};
  // The layout has vw_progressText but no cw_progressText. Place, size and colour are borrowed
  // from it, while the wording stays that of the self-update.
  bringUp("R58", config);
  launcher::selfUpdateWindowContainerGetter(uiState().window, 4 << 20);
  const auto painter = paint();
  const auto* entry = findEntry(painter, "text", "正在更新启动器：1.0 MiB / 4.0 MiB");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->absolute.X, 30);
  EXPECT_EQ(entry->absolute.Y, 180 + 38);
  EXPECT_EQ(entry->color, (toolkit::Rgba{200, 201, 202, 255}));
  launcher::resetDownloadValues();
}

TEST(LauncherActions, TapsWhileAFlowOrADialogRunsAreTurnedAway) {
  bringUp("Quelt");
  // Without the guard the cancel tap would start the installed game and end this process.
  uiState().flowRunning = true;
  auto message = std::make_shared<launcher::JudgeUpdateMessage>();
  message->DestRootPath = "/nowhere/Editor_Win64";
  // The function returns the tap handler and the second pair of brackets runs it, here on the
  // test's own thread.
  launcher::cancelUpdateFunc(message)();
  launcher::startDownloadBtnFunc(message)();
  // A tap that is turned away must also leave the flag alone: it belongs to the running flow, and
  // clearing it would let a second flow start beside the first.
  EXPECT_TRUE(uiState().flowRunning);

  // A second tap on the folder button while its dialog is open opens nothing and changes nothing.
  uiState().dialogOpen = true;
  uiState().chosenInstallFolder.set("D:\\Orvane");
  auto pathText = std::make_shared<toolkit::Text>("D:\\Orvane");
  launcher::selectFoldBtnFunc("D:\\Orvane", pathText)();
  // Work started by a tap may run on another thread, so the test gives it 200 ms to show an effect
  // before checking that there was none.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pathText->Content(), "D:\\Orvane");
  EXPECT_EQ(uiState().chosenInstallFolder.get(), "D:\\Orvane");
  // bringUp does not clear these two flags, so left set they would turn away the taps of the next
  // test.
  uiState().flowRunning = false;
  uiState().dialogOpen = false;
}

TEST(LauncherActions, AFolderOffTheFixedDisksRaisesNotice1AndLeavesTheWindowUsable) {
  testing_support::TempDir dir;
  bringUp("Quelt");
  auto& values = launcher::launcherValues();
  values.installFolderCachePath = (dir.path() / "Editor_Win64.config").string();
  // With C: as the only fixed disk, the Z: folder is refused whatever disks the test machine has.
  launcher::diskState().fixedDiskNames = {"C:"};
  launcher::installState().isFirstInstall = true;
  std::vector<std::string> shown;
  // The notice may be raised from the flow's own thread, so the list is locked both where it is
  // filled and where it is read.
  std::mutex shownMutex;
  auto saved = launcher::noticeSettings().present;
  // Replaces the message box, which would wait for an answer. The function holds references to
  // locals of this test, so the saved one has to be put back before the test ends.
  launcher::noticeSettings().present = [&](std::string_view text, std::string_view, platform::BoxButtons) {
    std::lock_guard lock(shownMutex);
    shown.emplace_back(text);
    return platform::BoxAnswer{};
  };
  // The log names the refused folder as the rule judged it (trimmed) and why.
  std::FILE* logFile = std::tmpfile();  // the logger closes it
  auto savedLogger = logging::setShared(std::make_unique<logging::Logger>(logFile, nullptr));
  uiState().chosenInstallFolder.set("  Z:\\Games\\Orvane ");
  auto tap = launcher::startDownloadBtnFunc(std::make_shared<launcher::JudgeUpdateMessage>());
  tap();
  // The flow ends in its own time, so this waits up to 100 * 20 ms = 2 s and stops as soon as the
  // flag is cleared.
  for (int i = 0; i < 100 && uiState().flowRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(uiState().flowRunning) << "the refused flow frees the start button";
  // Buffered lines have to be written out before the same file is read back from its start.
  std::fflush(logFile);
  std::rewind(logFile);
  std::string log;
  // Read before the old logger returns, since that closes the file. The character is kept as an
  // int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(logFile)) != EOF;) log += static_cast<char>(c);
  logging::setShared(std::move(savedLogger));  // closes the file
  EXPECT_NE(log.find("[error  ]"), std::string::npos) << log;
  EXPECT_NE(log.find("install folder \"Z:\\Games\\Orvane\" refused: it is not on a local fixed disk\n"), std::string::npos)
      << log;
  {
    std::lock_guard lock(shownMutex);
    ASSERT_EQ(shown.size(), 1u);
    // The expected text comes from the notice table, for this edition and look, so rewording the
    // notice does not break the test.
    EXPECT_EQ(shown[0], launcher::noticeFor(1, {}, "Editor_Win64", "Quelt")->text);
  }
  EXPECT_FALSE(std::filesystem::exists(values.installFolderCachePath)) << "a refused folder is not remembered";
  launcher::noticeSettings().present = saved;
}

}  // namespace
