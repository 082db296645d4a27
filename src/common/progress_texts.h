// The progress lines of the download and unpack windows, in the edition's language:
// sizes in binary units, counts with thousands separators, a rough time left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

enum class ProgressLanguage { English, Chinese };

// The language of the notices for `editionKey`: Chinese for the domestic editor.
ProgressLanguage progressLanguageFor(const std::string& editionKey);

// "0 B", "512 B", "1.0 KiB", "412.3 MiB", "1.2 GiB": one decimal from KiB on.
std::string binarySize(double bytes);

// "6,000".
std::string groupedCount(std::size_t count);

// "less than a minute", "1 min 30 s" (half minutes below three), "3 min", "1 h 5 min"; empty when `seconds` is not a sensible time
// (not positive, not finite, or longer than anyone would wait for).
std::string timeLeftText(double seconds, ProgressLanguage language);

// "412.3 MiB of 1.2 GiB · about 3 min left"; without a rate (or when the time would be
// absurd) "412.3 MiB of 1.2 GiB". `done` is held within 0 and `total`.
// `arrived`, when given, is what the time left counts as done instead of `done`.
std::string downloadProgressText(std::int64_t done, std::int64_t total, std::optional<double> bytesPerSecond,
                                 ProgressLanguage language, std::optional<std::int64_t> arrived = {});

// "Waiting for the server… (retrying)": no byte has arrived for a while, and the downloader keeps asking.
std::string waitingForServerText(ProgressLanguage language);
// "No speed limit", "Speed limit: 2.0 MiB/s": the cap the player or the maker set (0: none).
std::string speedLimitText(std::int64_t bytesPerSecond, ProgressLanguage language);
// "Paused": the player paused the download.
std::string pausedText(ProgressLanguage language);
// "Updating the launcher: 1.2 MiB of 5.4 MiB": the launcher downloads the installer of its newer version;
// `progress` is the download's own line.
std::string launcherUpdateText(const std::string& progress, ProgressLanguage language);

// "Unpacking…" before the archiver has reported, then "Unpacking… 42 %".
std::string unpackingText(std::optional<int> percent, ProgressLanguage language);
// "Checking files… 1,204 of 6,000"; without a total "Checking files… 1,204".
std::string checkingText(std::size_t checked, std::size_t total, ProgressLanguage language);
// "Repairing 2 files…".
std::string repairingText(std::size_t files, ProgressLanguage language);

}  // namespace launcher
