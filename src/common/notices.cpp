/*
 * Turns notice codes and a few composed messages into a text, a caption and a mode, then shows
 * them through the replaceable presenter held in noticeSettings(). Functions that return a Notice
 * only build it and take the edition key as a parameter; the ones that show a box read the key
 * from launcherValues(). Ending boxes run on a detached thread against a time-out, and the process
 * ends with status 1 whichever finishes first. Informing boxes and questions block the caller
 * until the presenter returns.
 */
#include "common/notices.h"

#include <thread>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "platform/detached_thread.h"

namespace launcher {
namespace {

// Where the variable part of a row's text comes from: the caller's first argument, the product
// name worked out in noticeFor(), or the first argument put after the text, which then needs no
// placeholder.
enum class Fill { None, Argument, Name, Appended };

// One notice in both languages. The fill applies to whichever text is chosen, so both texts of an
// Argument or Name row need a placeholder, though one may use "%v" and the other "%s".
struct NoticeRow {
  int code;
  const char* zhText;
  const char* zhCaption;  // nullptr: the name
  const char* enText;
  const char* enCaption;  // nullptr: the name
  Fill fill;
  NoticeMode mode;
};

// Texts as the product ships them, full-width punctuation and missing spaces included.
constexpr NoticeRow kNotices[] = {
    {0, "磁盘空间不足", nullptr, "Insufficient disk space!", nullptr, Fill::None, NoticeMode::Ending},
    {1, "抱歉， 暂不支持此路径，请更换磁盘路径并重试", nullptr,
     "Sorry, this installation path is not supported. Please change the destination folder and try again.",
     nullptr, Fill::None, NoticeMode::Informing},
    {2, "%v 文件校验错误，需要重新下载该文件！", "压缩包校验错误", "%v file validation error. Need download again！",
     "Zip File Validation Error", Fill::Argument, NoticeMode::Ending},
    {3, "获取%v的版本信息失败!请检查网络环境后重试", "网络异常",
     "Failed to get %v version info!Please check the network status and try again.", "Network Error", Fill::Name,
     NoticeMode::Ending},
    {4, "无法获取%v相关资源信息!", "网络异常", "Failed to get %v resource info!!", "Network Error", Fill::Name,
     NoticeMode::Ending},
    {5, "为了正确启动，请先关闭%v!", "提示", "Please exit %v first to ensure successful start!", "Reminder",
     Fill::Name, NoticeMode::Ending},
    {6, "相关文件正在被占用，请先关闭（%v）!", "错误",
     "Files are being used by another process, please close (%v) first!", "Error", Fill::Argument,
     NoticeMode::Ending},
    {8, "获取的launcher版本分发信息无法正确json解析! ErrorType:", "错误",
     "The obtained launcher version dstribution information cannot be parsed correctly!", "Error",
     Fill::Appended, NoticeMode::Informing},
    {9, "启动%s发生错误！", "错误", "Start %s error！", "Error", Fill::Argument, NoticeMode::Ending},
    {10, "%s 获取的资源为空！", "错误", "%s The list of resources obtained is empty！", "Error", Fill::Argument,
     NoticeMode::Ending},
    {11, "启动安装程序出错，请手动打开%v进行安装！", "错误", "Start the setup err, please open %s install the program！",
     "Error", Fill::Argument, NoticeMode::Ending},
};

// Replaces the single "%v" or "%s" with `value`, taken as plain text.
std::string fillPlaceholder(std::string text, const std::string& value) {
  // Comparing i + 1 with the size keeps the look-ahead inside the text and copes with an empty
  // one, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 'v' || text[i + 1] == 's')) {
      text.replace(i, 2, value);
      // Stopping here keeps a value that itself contains "%v", such as a folder name, from being
      // expanded again.
      break;
    }
  }
  return text;
}

}  // namespace

// An exact, case-sensitive match; any other key selects English. The text builders here and
// progressLanguageFor() all ask this function, so boxes and progress lines agree on the language.
bool isChineseEdition(const std::string& editionKey) { return editionKey == "Editor_Win64"; }

std::optional<Notice> noticeFor(int code, const std::vector<std::string>& args, const std::string& editionKey,
                                const std::string& uiStyle) {
  const NoticeRow* row = nullptr;
  for (const auto& candidate : kNotices) {
    // The scan does not stop at a match, so a later row with the same code would win. Codes have
    // to stay unique; they need not be consecutive.
    if (candidate.code == code) row = &candidate;
  }
  if (!row) return std::nullopt;

  // The name serves twice: it fills the placeholder of Name rows and is the caption of rows whose
  // caption is nullptr. The "R58" style overrides the edition's display name.
  const std::string name = uiStyle == "R58" ? std::string("editor") : editionDisplayName(editionKey);
  const bool chinese = isChineseEdition(editionKey);
  // Only the first argument is used. With none, the placeholder is replaced by nothing instead of
  // staying visible as "%v".
  const std::string argument = args.empty() ? std::string() : args.front();
  std::string text = chinese ? row->zhText : row->enText;
  const char* caption = chinese ? row->zhCaption : row->enCaption;

  switch (row->fill) {
    case Fill::None: break;
    case Fill::Argument: text = fillPlaceholder(text, argument); break;
    case Fill::Name: text = fillPlaceholder(text, name); break;
    case Fill::Appended: text += argument; break;
  }
  return Notice{std::move(text), caption ? std::string(caption) : name, row->mode};
}

void WindowsNotification(int code, const std::vector<std::string>& args) {
  const auto& values = launcherValues();
  const auto notice = noticeFor(code, args, values.editionKey, values.uiStyle);
  if (!notice) return;
  // PopWinMessageBox() does not return, so the presenter call below is reached only by informing
  // notices. That one runs on the caller's thread and its answer is ignored.
  if (notice->mode == NoticeMode::Ending) PopWinMessageBox(notice->text, notice->caption);
  noticeSettings().present(notice->text, notice->caption, platform::BoxButtons::Ok);
}

void PopWinMessageBox(const std::string& text, const std::string& caption) {
  // A copy, so the detached thread calls its own presenter and does not touch the shared settings.
  const auto present = noticeSettings().present;
  // Showing the box blocks, so it gets its own thread while the caller's thread keeps the time.
  // Text and caption are captured by value and do not depend on the caller's strings.
  platform::runDetached([present, text, caption] {
    present(text, caption, platform::BoxButtons::Ok);
    endProcess(1);
  });
  // With the default of 30000 ms, a box nobody answers ends the process after 30 seconds.
  std::this_thread::sleep_for(noticeSettings().endingBoxTimeout);
  endProcess(1);
}

Notice unpackFailedNotice(const std::string& archive, const std::string& file, const std::string& reason,
                          const std::string& editionKey) {
  const bool chinese = isChineseEdition(editionKey);
  std::string text;
  if (chinese) {
    text = archive + (file.empty() ? "" : " 中的 " + file) + " 解压失败：" + reason + "。请重新启动！";
  } else {
    // The "from" part appears only when a file is named: "b.dll", "a.zip" and "bad data" give
    // "Failed to unpack b.dll from a.zip: bad data. Please start again!".
    text = "Failed to unpack " + (file.empty() ? "" : file + " from ") + archive + ": " + reason +
           ". Please start again!";
  }
  return Notice{std::move(text), chinese ? "解压错误" : "Unpack Error", NoticeMode::Ending};
}

void ShowUnpackFailedNotice(const std::string& archive, const std::string& file, const std::string& reason) {
  const Notice notice = unpackFailedNotice(archive, file, reason, launcherValues().editionKey);
  PopWinMessageBox(notice.text, notice.caption);
}

Notice wrongFilesNotice(const std::vector<std::string>& files, const std::string& editionKey) {
  // A few names are enough to find the files (and a scanner's quarantine); a long list would
  // push the causes out of the box.
  constexpr std::size_t kNamed = 3;
  const bool chinese = isChineseEdition(editionKey);
  std::string text = chinese ? "以下游戏文件解压后仍不正确：\n" : "These game files are still wrong after unpacking:\n";
  for (std::size_t i = 0; i < files.size() && i < kNamed; ++i) text += files[i] + "\n";
  // Five files give three names and "and 2 more"; exactly three give no such line. The test also
  // keeps the unsigned subtraction from wrapping.
  if (files.size() > kNamed) {
    const std::string more = std::to_string(files.size() - kNamed);
    text += chinese ? "以及另外 " + more + " 个文件\n" : "and " + more + " more\n";
  }
  text += chinese ? "可能是其他程序（例如安全软件）删除或修改了它们，或者磁盘无法写入。请检查后重新启动！"
                  : "Another program (for example a security scanner) may have removed or changed them, or the disk "
                    "could not write them. Please check and start again!";
  return Notice{std::move(text), chinese ? "解压错误" : "Unpack Error", NoticeMode::Ending};
}

void ShowWrongFilesNotice(const std::vector<std::string>& files) {
  const Notice notice = wrongFilesNotice(files, launcherValues().editionKey);
  PopWinMessageBox(notice.text, notice.caption);
}

Notice offlineStartQuestion(const std::string& version, const std::string& editionKey) {
  const bool chinese = isChineseEdition(editionKey);
  return Notice{fillPlaceholder(chinese ? "无法连接更新服务。是否启动已安装的版本 %v？"
                                        : "Cannot reach the update service. Start the installed version %v?",
                                version),
                chinese ? "网络异常" : "Network Error", NoticeMode::Informing};
}

bool AskOfflineStart(const std::string& version) {
  const Notice notice = offlineStartQuestion(version, launcherValues().editionKey);
  // Any answer other than Ok counts as a no. Unlike the ending boxes, this one has no time-out and
  // waits as long as the presenter does.
  return noticeSettings().present(notice.text, notice.caption, platform::BoxButtons::OkCancel) ==
         platform::BoxAnswer::Ok;
}

bool AskRenameRetry(const std::string& sourcePath) {
  const std::string& edition = launcherValues().editionKey;
  const bool chinese = isChineseEdition(edition);
  // Only the wording is chosen here; the caller does the retrying and may ask again after each
  // failure.
  const std::string text = fillPlaceholder(
      chinese ? "相关文件正在被占用，请先关闭 %v！" : "Files are being used by another process, please close %v first!",
      sourcePath);
  return noticeSettings().present(text, chinese ? "错误" : "Error", platform::BoxButtons::OkCancel) ==
         platform::BoxAnswer::Ok;
}

NoticeSettings& noticeSettings() {
  // Created on first use, so it is ready even for callers running during static initialisation.
  // Creation is thread-safe but later changes are not locked, so replace the presenter or time-out
  // before other threads show boxes.
  static NoticeSettings settings;
  return settings;
}

}  // namespace launcher
