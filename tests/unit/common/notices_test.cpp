/*
 * Checks the launcher's message boxes on three levels: the notices that are built as plain values,
 * the boxes that are asked through a replaceable callback, and the end of the process after an
 * ending notice. The box tests share a fixture that puts a recorder in place of the callback, so
 * no window opens and the test picks the answer. Launcher values and notice settings outlive a
 * single test, so the fixture sets them before each one and restores them after it. Ending notices
 * are checked with EXPECT_EXIT, because they would otherwise end the test program itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/launcher_values.h"
#include "common/notices.h"

namespace {

using launcher::NoticeMode;

// Edition and look are passed in as arguments, so this table needs no fixture. In its rows only
// Editor_Win64 gives Chinese; an unknown edition gets English with an empty product name, which is
// why notice 4 then shows two spaces. For the editor editions the look "R58" turns the product
// name into "editor", while the mobile row with "r58" keeps its own name.
TEST(Notices, TextAndCaptionByCodeEditionAndLook) {
  struct Case {
    int code;
    std::string edition;
    std::string look;
    std::vector<std::string> args;
    std::string text;
    std::string caption;
    NoticeMode mode;
  } cases[] = {
      {3, "Overseas_Editor_Win64", "", {},
       "Failed to get Quelt studio version info!Please check the network status and try again.", "Network Error",
       NoticeMode::Ending},
      {0, "Editor_Win64", "R58", {}, "磁盘空间不足", "editor", NoticeMode::Ending},
      {0, "Editor_Win64", "", {}, "磁盘空间不足", "Brellow编辑器", NoticeMode::Ending},
      {0, "Mobile_Win64", "r58", {}, "Insufficient disk space!", "Quelt Player", NoticeMode::Ending},
      {1, "Overseas_Editor_Win64", "R58", {},
       "Sorry, this installation path is not supported. Please change the destination folder and try again.",
       "editor", NoticeMode::Informing},
      {1, "Editor_Win64", "", {}, "抱歉， 暂不支持此路径，请更换磁盘路径并重试", "Brellow编辑器", NoticeMode::Informing},
      {5, "Mobile_Win64", "", {}, "Please exit Quelt Player first to ensure successful start!", "Reminder",
       NoticeMode::Ending},
      {5, "Editor_Win64", "R58", {}, "为了正确启动，请先关闭editor!", "提示", NoticeMode::Ending},
      {4, "Editor_Win64", "", {}, "无法获取Brellow编辑器相关资源信息!", "网络异常", NoticeMode::Ending},
      {4, "Unknown_Win64", "", {}, "Failed to get  resource info!!", "Network Error", NoticeMode::Ending},
      {2, "Editor_Win64", "R58", {"D:\\R58\\pkg.7z"}, "D:\\R58\\pkg.7z 文件校验错误，需要重新下载该文件！", "压缩包校验错误",
       NoticeMode::Ending},
      {2, "Mobile_Win64", "", {"/x/pkg.7z"}, "/x/pkg.7z file validation error. Need download again！",
       "Zip File Validation Error", NoticeMode::Ending},
      {6, "Overseas_Editor_Win64", "", {"D:\\a"}, "Files are being used by another process, please close (D:\\a) first!",
       "Error", NoticeMode::Ending},
      {6, "Editor_Win64", "", {"D:\\a"}, "相关文件正在被占用，请先关闭（D:\\a）!", "错误", NoticeMode::Ending},
      // The argument is plain text: a percent sign stays as it is, in both languages.
      {8, "Editor_Win64", "", {"bad %v 100%"}, "获取的launcher版本分发信息无法正确json解析! ErrorType:bad %v 100%", "错误",
       NoticeMode::Informing},
      {8, "Mobile_Win64", "", {"bad %s"},
       "The obtained launcher version dstribution information cannot be parsed correctly!bad %s", "Error",
       NoticeMode::Informing},
      {9, "Editor_Win64", "", {"C:\\g\\ZB.exe"}, "启动C:\\g\\ZB.exe发生错误！", "错误", NoticeMode::Ending},
      {9, "Mobile_Win64", "", {"/g/ZB"}, "Start /g/ZB error！", "Error", NoticeMode::Ending},
      {10, "Editor_Win64", "", {"http://h/r?a=1"}, "http://h/r?a=1 获取的资源为空！", "错误", NoticeMode::Ending},
      {10, "Mobile_Win64", "", {"u"}, "u The list of resources obtained is empty！", "Error", NoticeMode::Ending},
      {11, "Editor_Win64", "", {"p.exe"}, "启动安装程序出错，请手动打开p.exe进行安装！", "错误", NoticeMode::Ending},
      {11, "Overseas_Editor_Win64", "", {"p.exe"}, "Start the setup err, please open p.exe install the program！",
       "Error", NoticeMode::Ending},
  };
  for (const auto& c : cases) {
    // Several rows share a code, so a failure has to name edition and look as well to point at one
    // row.
    SCOPED_TRACE(std::to_string(c.code) + " " + c.edition + " " + c.look);
    auto notice = launcher::noticeFor(c.code, c.args, c.edition, c.look);
    // Must be an ASSERT, since the next lines dereference the optional. It leaves the whole test,
    // so the rows after a missing notice are not checked.
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->text, c.text);
    EXPECT_EQ(notice->caption, c.caption);
    EXPECT_EQ(notice->mode, c.mode);
  }
  // These are the gap at 7 and codes on both sides of the table, whose highest row is 11;
  // arguments do not change the outcome.
  for (int code : {-1, 7, 12, 13, 100}) {
    EXPECT_FALSE(launcher::noticeFor(code, {"x"}, "Editor_Win64", "R58").has_value()) << code;
  }
}

// Records boxes instead of showing them: the callback appends each box to shown_ and returns
// answer_. A test therefore sets answer_ before the call that asks, and reads shown_ after it.
class NoticesShown : public testing::Test {
 protected:
  void SetUp() override {
    launcher::resetLauncherValues();
    auto& values = launcher::launcherValues();
    // With these values the tests below get English texts and the product name "editor" unless
    // they change them.
    values.editionKey = "Overseas_Editor_Win64";
    values.uiStyle = "R58";
    // Copied before the callback is replaced, so that TearDown also brings back the time-out that
    // the ending tests change.
    saved_ = launcher::noticeSettings();
    // The lambda holds this, so it must be gone from the settings before the fixture is; TearDown
    // sees to that. Text and caption are copied because a string_view does not own its characters.
    launcher::noticeSettings().present = [this](std::string_view text, std::string_view caption,
                                                platform::BoxButtons buttons) {
      shown_.push_back({std::string(text), std::string(caption), buttons});
      return answer_;
    };
  }
  void TearDown() override {
    launcher::noticeSettings() = saved_;
    launcher::resetLauncherValues();
  }

  struct Shown {
    std::string text, caption;
    platform::BoxButtons buttons;
  };
  std::vector<Shown> shown_;
  platform::BoxAnswer answer_ = platform::BoxAnswer::Ok;
  launcher::NoticeSettings saved_;
};

// Codes 1 and 8 are informing, so control comes back and both boxes are recorded in order. An
// ending code used here would take the test program down with it.
TEST_F(NoticesShown, InformingNoticesReturnAfterTheAnswer) {
  launcher::WindowsNotification(1);
  launcher::WindowsNotification(8, {"eof"});
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].caption, "editor");
  EXPECT_EQ(shown_[0].buttons, platform::BoxButtons::Ok);
  EXPECT_EQ(shown_[1].text, "The obtained launcher version dstribution information cannot be parsed correctly!eof");
}

TEST_F(NoticesShown, CodesWithoutARowShowNothing) {
  launcher::WindowsNotification(12, {"x"});
  launcher::WindowsNotification(7);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(NoticesShown, RenameRetryAsksOkCancelInTheEditionsLanguage) {
  answer_ = platform::BoxAnswer::Cancel;
  EXPECT_FALSE(launcher::AskRenameRetry("D:\\R58\\Editor_Win64\\WindowsNoEditor"));
  answer_ = platform::BoxAnswer::Ok;
  // Changed between two calls on purpose: the edition counts at the moment of asking, so the
  // second box is in Chinese.
  launcher::launcherValues().editionKey = "Editor_Win64";
  EXPECT_TRUE(launcher::AskRenameRetry("D:\\x"));
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].text, "Files are being used by another process, please close D:\\R58\\Editor_Win64\\WindowsNoEditor first!");
  EXPECT_EQ(shown_[0].caption, "Error");
  EXPECT_EQ(shown_[0].buttons, platform::BoxButtons::OkCancel);
  EXPECT_EQ(shown_[1].text, "相关文件正在被占用，请先关闭 D:\\x！");
  EXPECT_EQ(shown_[1].caption, "错误");
}

// The question of a start without the services: Chinese only for the domestic editor, whatever the
// look; the caption is notice 3's; OK is the only answer that starts the game.
TEST_F(NoticesShown, OfflineStartAsksOkCancelInTheEditionsLanguage) {
  struct Case {
    const char* edition;
    const char* uiStyle;
    platform::BoxAnswer answer;
    const char* text;
    const char* caption;
  } cases[] = {
      {"Editor_Win64", "R58", platform::BoxAnswer::Ok, "无法连接更新服务。是否启动已安装的版本 1.0.0？", "网络异常"},
      {"Overseas_Editor_Win64", "R58", platform::BoxAnswer::Cancel,
       "Cannot reach the update service. Start the installed version 1.0.0?", "Network Error"},
      {"Mobile_Win64", "", platform::BoxAnswer::Ok, "Cannot reach the update service. Start the installed version 1.0.0?",
       "Network Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edition);
    // All rows run in one fixture, so without this the count below would be 2 at the second row.
    shown_.clear();
    launcher::launcherValues().editionKey = c.edition;
    launcher::launcherValues().uiStyle = c.uiStyle;
    answer_ = c.answer;
    // The expected result follows from the row's answer: the Cancel row must give false, the two
    // OK rows true.
    EXPECT_EQ(launcher::AskOfflineStart("1.0.0"), c.answer == platform::BoxAnswer::Ok);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, c.text);
    EXPECT_EQ(shown_[0].caption, c.caption);
    EXPECT_EQ(shown_[0].buttons, platform::BoxButtons::OkCancel);
  }
}

// The unpack boxes tell what went wrong, never blame the disk by guess, and keep one caption.
TEST(Notices, UnpackBoxesNameWhatWentWrongInTheEditionsLanguage) {
  using launcher::unpackFailedNotice;
  using launcher::wrongFilesNotice;
  const std::string english = "Mobile_Win64";
  const std::string chinese = "Editor_Win64";
  // Five paths against a limit of three: the first three are listed and the rest counted, 5 - 3 =
  // 2. Exactly three paths are listed without a count line.
  const std::vector<std::string> five = {"D:\\g\\a.pak", "D:\\g\\b.dll", "D:\\g\\c.exe", "D:\\g\\d", "D:\\g\\e"};
  // The notices are built together with the table, so the loop only compares. An empty second
  // argument to unpackFailedNotice means that no file was named, and the text then speaks of the
  // archive alone.
  const struct {
    const char* name;
    launcher::Notice notice;
    std::string text;
  } cases[] = {
      {"a file the archiver named", unpackFailedNotice("/x/1.0.1.7z", "/x/WindowsNoEditor/a.pak", "CRC Failed", english),
       "Failed to unpack /x/WindowsNoEditor/a.pak from /x/1.0.1.7z: CRC Failed. Please start again!"},
      {"no file named", unpackFailedNotice("/x/1.0.1.7z", "", "Is not archive", english),
       "Failed to unpack /x/1.0.1.7z: Is not archive. Please start again!"},
      {"a file the archiver named, Chinese",
       unpackFailedNotice("D:\\R58\\1.0.1.7z", "WindowsNoEditor\\a.pak", "CRC Failed", chinese),
       "D:\\R58\\1.0.1.7z 中的 WindowsNoEditor\\a.pak 解压失败：CRC Failed。请重新启动！"},
      {"no file named, Chinese", unpackFailedNotice("D:\\R58\\1.0.1.7z", "", "exit status 2", chinese),
       "D:\\R58\\1.0.1.7z 解压失败：exit status 2。请重新启动！"},
      {"one wrong file", wrongFilesNotice({"/g/WindowsNoEditor/ZB.exe"}, english),
       "These game files are still wrong after unpacking:\n/g/WindowsNoEditor/ZB.exe\nAnother program (for "
       "example a security scanner) may have removed or changed them, or the disk could not write them. Please "
       "check and start again!"},
      {"three named exactly", wrongFilesNotice({five[0], five[1], five[2]}, english),
       "These game files are still wrong after unpacking:\nD:\\g\\a.pak\nD:\\g\\b.dll\nD:\\g\\c.exe\nAnother "
       "program (for example a security scanner) may have removed or changed them, or the disk could not write "
       "them. Please check and start again!"},
      {"more than three", wrongFilesNotice(five, english),
       "These game files are still wrong after unpacking:\nD:\\g\\a.pak\nD:\\g\\b.dll\nD:\\g\\c.exe\nand 2 "
       "more\nAnother program (for example a security scanner) may have removed or changed them, or the disk "
       "could not write them. Please check and start again!"},
      {"more than three, Chinese", wrongFilesNotice(five, chinese),
       "以下游戏文件解压后仍不正确：\nD:\\g\\a.pak\nD:\\g\\b.dll\nD:\\g\\c.exe\n以及另外 2 个文件\n"
       "可能是其他程序（例如安全软件）删除或修改了它们，或者磁盘无法写入。请检查后重新启动！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.notice.text, c.text);
    // The case name decides which caption is expected, so the name of a Chinese row has to end in
    // "Chinese".
    EXPECT_EQ(c.notice.caption, std::string(c.name).ends_with("Chinese") ? "解压错误" : "Unpack Error");
    EXPECT_EQ(c.notice.mode, NoticeMode::Ending);
  }
}

// Ending notices: the process ends with 1 once the box is answered, or when the time-out passes.
TEST_F(NoticesShown, EndingNoticeEndsWithStatusOneWhenAnswered) {
  // An hour keeps the time-out out of play, so the exit seen here can only come from the answer.
  launcher::noticeSettings().endingBoxTimeout = std::chrono::hours(1);
  // Takes the recorder's place because the statement runs in a child process, whose shown_ the
  // parent never sees; EXPECT_EXIT matches what the child writes to standard error.
  launcher::noticeSettings().present = [](std::string_view text, std::string_view caption, platform::BoxButtons) {
    // The sizes are passed along because a string_view need not end in a null character.
    std::fprintf(stderr, "box <%.*s|%.*s>\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    return platform::BoxAnswer::Ok;
  };
  // The third argument is a regular expression, hence the escaped bar between caption and text.
  // The text is the English one, from the edition set in SetUp.
  EXPECT_EXIT(launcher::WindowsNotification(0), testing::ExitedWithCode(1), "box <editor\\|Insufficient disk space!>");
}

TEST_F(NoticesShown, EndingNoticeEndsWithStatusOneAfterTheTimeOut) {
  // The callback below blocks for an hour, so only this time-out can end the process soon.
  launcher::noticeSettings().endingBoxTimeout = std::chrono::milliseconds(200);
  launcher::noticeSettings().present = [](std::string_view, std::string_view, platform::BoxButtons) {
    std::fprintf(stderr, "box shown\n");
    std::this_thread::sleep_for(std::chrono::hours(1));  // nobody answers
    return platform::BoxAnswer::Ok;
  };
  // PopWinMessageBox is given its text and caption directly, and ends the process just as a
  // numbered ending notice does. Matching "box shown" proves that the box was up before the time
  // ran out.
  EXPECT_EXIT(launcher::PopWinMessageBox("t", "c"), testing::ExitedWithCode(1), "box shown");
}

}  // namespace
