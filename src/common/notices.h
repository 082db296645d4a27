// The numbered notices and the other message boxes the user can see outside the
// launcher's windows: texts, captions, language, and the ending/informing modes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace launcher {

enum class NoticeMode {
  Ending,    // the process ends when the box is dismissed or after the time-out
  Informing  // the caller waits for the answer and goes on
};

struct Notice {
  std::string text;
  std::string caption;
  NoticeMode mode;
};

// The box for notice `code` in the edition's language; nullopt for a code without a row.
std::optional<Notice> noticeFor(int code, const std::vector<std::string>& args, const std::string& editionKey,
                                const std::string& uiStyle);

// Whether the edition speaks Chinese (the domestic editor); every other edition speaks English.
bool isChineseEdition(const std::string& editionKey);

// Shows notice `code` for the running edition. Returns only for the informing
// notices (1, 8) and for codes without a row, which show nothing.
void WindowsNotification(int code, const std::vector<std::string>& args = {});

// Shows the box and ends the process with status 1 when it is dismissed or when
// the ending-box time-out has passed, whichever comes first.
[[noreturn]] void PopWinMessageBox(const std::string& text, const std::string& caption);

// The box that ends the process when the package archive could not be unpacked (or its check
// had nothing to compare with): the archive's full path, the archiver's `reason` and the file it
// named (`file`, when it named one), in the edition's language. A full disk raises notice 0 instead.
Notice unpackFailedNotice(const std::string& archive, const std::string& file, const std::string& reason,
                          const std::string& editionKey);
[[noreturn]] void ShowUnpackFailedNotice(const std::string& archive, const std::string& file,
                                         const std::string& reason);

// The box that ends the process when unpacked files stay wrong after their repairs: the first
// three of `files`, how many more there are, and what likely made them wrong (another program
// removed or changed them, or the disk could not write them), in the edition's language.
Notice wrongFilesNotice(const std::vector<std::string>& files, const std::string& editionKey);
[[noreturn]] void ShowWrongFilesNotice(const std::vector<std::string>& files);

// The OK/Cancel question asked when the services cannot be reached and a verified install of
// `version` is on disk, in the edition's language, with notice 3's caption.
Notice offlineStartQuestion(const std::string& version, const std::string& editionKey);
// Asks it; true when the user chose OK (start the installed version).
bool AskOfflineStart(const std::string& version);

// The OK/Cancel box of a failed folder rename; true when the user chose OK (retry).
bool AskRenameRetry(const std::string& sourcePath);

// Texts of the dialogs raised directly by the configuration readers.
inline constexpr std::string_view kLauncherConfigFormatError = "launcherConfig.json format error!";
inline constexpr std::string_view kConfigJsonFormatError = "config.json format error!";
inline constexpr std::string_view kEnvFieldError =
    "config.json \"env\" 字段填写错误, 请确认是否为dev、test、meta、online其中之一!";
inline constexpr std::string_view kErrorCaption = "Error";

using BoxPresenter = std::function<platform::BoxAnswer(std::string_view text, std::string_view caption,
                                                       platform::BoxButtons buttons)>;

struct NoticeSettings {
  std::chrono::milliseconds endingBoxTimeout{30000};
  BoxPresenter present = platform::showMessageBox;  // the seam tests replace
};

NoticeSettings& noticeSettings();

}  // namespace launcher
