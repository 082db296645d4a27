// The archiver program shipped beside the launcher and its three command lines.
//
// Entry names come from the archive, so every command line ends switch parsing with
// "--" before the archive path (a name starting with "-" or "@" is then a name), and
// the extract-one line adds "-spd" so wildcard characters in a name match only itself.
// Every line asks for UTF-8 output ("-sccUTF-8"): on Windows the archiver otherwise writes
// names in the system's OEM code page, where a name from another script becomes "_".
// The extract-all line adds "-bsp1": the archiver's progress line on its output, which
// the unpack window shows as a percentage; and "-bb1": a line naming each item as it is begun,
// so the files before it, complete, can be checked while the rest is unpacked.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace launcher {

// `launcherDir` joined with resources/bin/7z (".exe" on Windows).
std::string sevenZipProgramPath();

std::vector<std::string> extractAllArguments(const std::string& outputDir, const std::string& archive);
std::vector<std::string> extractOneArguments(const std::string& outputDir, const std::string& archive,
                                             const std::string& entry);
// The extract-one line for several entries at once.
std::vector<std::string> extractSomeArguments(const std::string& outputDir, const std::string& archive,
                                              const std::vector<std::string>& entries);
std::vector<std::string> listArguments(const std::string& archive);

// The program path and arguments joined by blanks, for log lines.
std::string commandLineText(const std::string& program, const std::vector<std::string>& args);

// Runs the archiver without a console window and waits; its output (standard output
// and error together) on exit status 0, otherwise an error: the start failure, or
// "exit status N" followed by the archiver's error line when it printed one: a line that
// names a full disk, else the last error line (a heading such as "System ERROR:" with the
// line after it).
platform::Result<std::string> runSevenZip(const std::string& program, const std::vector<std::string>& args);

// The same, reading the progress line as the output arrives: `onPercent` gets each new
// percentage, and `onItem` (when given) each name the archiver says it begins ("-bb1"); the output
// and the error text are read without the progress line (and without those names). Should reading
// the progress fail (a listener throws, say), the run goes on unheard and its output is taken as it came.
platform::Result<std::string> runSevenZip(const std::string& program, const std::vector<std::string>& args,
                                          const std::function<void(int percent)>& onPercent,
                                          const std::function<void(std::string_view item)>& onItem = {});

// The same for an output too long to hold (a listing of 100,000 files is 20 MB): `onOutput` reads it
// as it arrives and keeps what it needs, and a failed run's error line is looked for in the text
// `kept` gives afterwards.
platform::Result<void> runSevenZipReading(const std::string& program, const std::vector<std::string>& args,
                                          const std::function<void(std::string_view bytes)>& onOutput,
                                          const std::function<std::string()>& kept);

// The line of the archiver's output that tells what went wrong: one that names a full disk,
// else the last that names an error. A heading ("System ERROR:", "ERRORS:") takes the next
// line with it, where the archiver puts the message itself. Empty when no line names one.
std::string sevenZipErrorLine(const std::string& output);

// What the error text of a failed run says went wrong.
struct SevenZipFailure {
  bool diskFull = false;  // the disk it wrote to is full
  std::string file;       // the file its error line names; empty when it names none
  std::string reason;     // the archiver's message without the file, or the whole text
};
SevenZipFailure describeFailure(const std::string& errorText);

}  // namespace launcher
