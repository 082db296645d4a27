// Game trees with awkward names, packed by the real archiver in the forms the
// launcher meets, and a CRC computed independently of the launcher's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace unpack_testing {

// The archiver the launcher ships beside itself in the build.
std::string sevenZip();

// A folder holding resources/bin/7z (7z.exe on Windows) that fails: it reports an
// error and ends with status 1, or prints `output` and ends with status 2 when one is
// given. Made below `base`; use it as the launcher's folder.
std::filesystem::path failingArchiverDir(const std::filesystem::path& base, const std::string& output = "");

// A folder holding resources/bin/7z that runs the real archiver and then removes every file
// whose name ends in ".scan" below its output folder, as a security scanner would each time.
// Made below `base`; use it as the launcher's folder.
std::filesystem::path quarantiningArchiverDir(const std::filesystem::path& base);

// The archiver program in a folder made by the two above.
std::string archiverIn(const std::filesystem::path& launcherDir);

// Whether file names may hold "*" and "?" (not on Windows).
bool wildcardsInFileNames();

// A "/"-separated relative path as the archiver lists it and the launcher walks it:
// with backslashes on Windows.
std::string native(const std::string& slashPath);

// Bit-by-bit CRC-32 (IEEE).
std::uint32_t referenceCrc(const std::string& bytes);

// Writes <parent>/WindowsNoEditor with nested folders, an empty folder, a zero-byte
// file, names with blanks, Chinese, accents, "-x", "@list", "a*b?" (where names may hold it)
// beside "aXbY"; returns every file's path relative to `parent` ("/" separators) and
// its content.
std::map<std::string, std::string> writeGameTree(const std::filesystem::path& parent);

// The folders below `parent` of the tree above, relative, "/" separators.
std::vector<std::string> gameTreeFolders();

// Packs <parent>/WindowsNoEditor into `archive` with extra archiver switches.
void pack(const std::filesystem::path& parent, const std::filesystem::path& archive,
          const std::vector<std::string>& switches);

// Packs the named files of `parent` at the archive's root.
void packAtRoot(const std::filesystem::path& parent, const std::filesystem::path& archive,
                const std::vector<std::string>& names);

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// The compact CRC list expected for `files` (keys sorted bytewise, decimal values).
std::string expectedList(const std::map<std::string, std::uint32_t>& table);

// Notices that end the process print "NOTICE<text>" on standard error instead of
// showing a box (for death tests); each line break of the text is printed as "|", since
// the death tests' patterns cannot match a line break on every system.
void showNoticesOnStderr();

}  // namespace unpack_testing
