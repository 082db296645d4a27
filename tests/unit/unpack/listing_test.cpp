// The technical listing read entry by entry, fed as text in the layouts the
// archiver really prints (taken from 7-Zip 26.02 on Linux and Windows).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "unpack/listing.h"

namespace launcher {
namespace {

using Table = std::map<std::string, std::uint32_t>;

const char* const kHeader7z =
    "\n7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026\n\nScanning the drive for archives:\n"
    "1 file, 242 bytes (1 KiB)\n\nListing archive: t.7z\n\n--\nPath = t.7z\nType = 7z\n"
    "Physical Size = 242\nHeaders Size = 233\nMethod = LZMA2:12\nSolid = +\nBlocks = 1\n\n----------\n";

// Plain 7z entries: 10 lines each with attributes.
const char* const kPlain7z =
    "Path = WindowsNoEditor\nSize = 0\nPacked Size = 0\nModified = 2026-12-15 02:58:21.5054151\n"
    "Attributes = D drwxr-xr-x\nCRC = \nEncrypted = -\nMethod = \nBlock = \n\n"
    "Path = WindowsNoEditor/zero\nSize = 0\nPacked Size = 0\nModified = 2026-12-15 02:58:21.5054151\n"
    "Attributes = A -rw-r--r--\nCRC = \nEncrypted = -\nMethod = \nBlock = \n\n"
    "Path = WindowsNoEditor/a.txt\nSize = 3\nPacked Size = 9\nModified = 2026-12-15 02:58:21.5054151\n"
    "Attributes = A -rw-r--r--\nCRC = ED6F7A7A\nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n\n"
    "Path = WindowsNoEditor/sub/b c.txt\nSize = 2\nPacked Size = \nModified = 2026-12-15 02:58:21.5054151\n"
    "Attributes = A -rw-r--r--\nCRC = 46EA081F\nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n\n";

// -mtc=on -mta=on: 12 lines per entry.
const char* const kTimes7z =
    "Path = WindowsNoEditor\nSize = 0\nPacked Size = 0\nModified = 2026-12-15 02:58:21.5054151\n"
    "Created = 2026-12-15 02:58:21.5054151\nAccessed = 2026-12-15 02:58:21.5054151\n"
    "Attributes = D drwxr-xr-x\nCRC = \nEncrypted = -\nMethod = \nBlock = \n\n"
    "Path = WindowsNoEditor/a.txt\nSize = 3\nPacked Size = 9\nModified = 2026-12-15 02:58:21.5054151\n"
    "Created = 2026-12-15 02:58:21.5054151\nAccessed = 2026-12-15 02:58:21.5054151\n"
    "Attributes = A -rw-r--r--\nCRC = ED6F7A7A\nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n\n"
    "Path = WindowsNoEditor/last\nSize = 2\nPacked Size = \nModified = 2026-12-15 02:58:21.5054151\n"
    "Created = 2026-12-15 02:58:21.5054151\nAccessed = 2026-12-15 02:58:21.5054151\n"
    "Attributes = A -rw-r--r--\nCRC = 0000000A\nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n\n";

// -mtr=off: 9 lines per entry, folders and empty files look alike.
const char* const kNoAttributes7z =
    "Path = WindowsNoEditor\nSize = 0\nPacked Size = 0\nModified = 2026-12-15 02:58:21.5054151\n"
    "CRC = \nEncrypted = -\nMethod = \nBlock = \n\n"
    "Path = WindowsNoEditor/a.txt\nSize = 3\nPacked Size = 9\nModified = 2026-12-15 02:58:21.5054151\n"
    "CRC = ED6F7A7A\nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n\n"
    "Path = WindowsNoEditor/b\nSize = 2\nPacked Size = \nModified = 2026-12-15 02:58:21.5054151\n"
    "CRC = FFFFFFFF\nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n\n";

const char* const kZip =
    "--\nPath = t.zip\nType = zip\nPhysical Size = 900\n\n----------\n"
    "Path = WindowsNoEditor\nFolder = +\nSize = 0\nPacked Size = 0\nModified = 2026-12-15 02:58:21.5054151\n"
    "Created = \nAccessed = \nAttributes = D drwxr-xr-x\nEncrypted = -\nComment = \nCRC = \nMethod = Store\n"
    "Characteristics = NTFS\nHost OS = Unix\nVersion = 20\nVolume Index = 0\nOffset = 0\n\n"
    "Path = WindowsNoEditor/a.txt\nFolder = -\nSize = 3\nPacked Size = 3\nModified = 2026-12-15 02:58:21.5054151\n"
    "Created = \nAccessed = \nAttributes =  -rw-r--r--\nEncrypted = -\nComment = \nCRC = ED6F7A7A\nMethod = Store\n"
    "Characteristics = NTFS\nHost OS = Unix\nVersion = 10\nVolume Index = 0\nOffset = 46\n\n"
    "Path = WindowsNoEditor/empty\nFolder = -\nSize = 0\nPacked Size = 0\nModified = 2026-12-15 02:58:21.5054151\n"
    "Created = \nAccessed = \nAttributes =  -rw-r--r--\nEncrypted = -\nComment = \nCRC = \nMethod = Store\n"
    "Characteristics = NTFS\nHost OS = Unix\nVersion = 10\nVolume Index = 0\nOffset = 95\n\n";

std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct ListingCase {
  const char* name;
  std::string text;
  Table expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ListingTable : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTable, EveryFileKeyAndCrc) {
  EXPECT_EQ(GetFilesHashValueMap(splitListingLines(GetParam().text)), GetParam().expected);
}

const Table kPlainTable = {{"WindowsNoEditor/zero", 0u},
                           {"WindowsNoEditor/a.txt", 0xED6F7A7Au},
                           {"WindowsNoEditor/sub/b c.txt", 0x46EA081Fu}};

INSTANTIATE_TEST_SUITE_P(
    Layouts, ListingTable,
    ::testing::Values(
        ListingCase{"plain_7z_lf", std::string(kHeader7z) + kPlain7z, kPlainTable},
        ListingCase{"plain_7z_crlf", withCrlf(std::string(kHeader7z) + kPlain7z), kPlainTable},
        // The last entry without the empty line after it still counts.
        ListingCase{"last_entry_without_blank_line",
                    std::string(kHeader7z) + std::string(kPlain7z).substr(0, std::string(kPlain7z).size() - 1),
                    kPlainTable},
        ListingCase{"timestamps_7z_crlf",
                    withCrlf(std::string(kHeader7z) + kTimes7z),
                    {{"WindowsNoEditor/a.txt", 0xED6F7A7Au}, {"WindowsNoEditor/last", 0x0Au}}},
        // Without attributes a folder cannot be told from an empty file: it gets 0,
        // which no walk of non-empty files ever looks up.
        ListingCase{"no_attributes_7z",
                    std::string(kHeader7z) + kNoAttributes7z,
                    {{"WindowsNoEditor", 0u}, {"WindowsNoEditor/a.txt", 0xED6F7A7Au}, {"WindowsNoEditor/b", 0xFFFFFFFFu}}},
        ListingCase{"zip_crlf",
                    withCrlf(kZip),
                    {{"WindowsNoEditor/a.txt", 0xED6F7A7Au}, {"WindowsNoEditor/empty", 0u}}},
        ListingCase{"no_entries_line", "Path = x\nType = 7z\nCRC = 12345678\n", {}},
        ListingCase{"empty_output", "", {}},
        ListingCase{"odd_values",
                    "----------\n"
                    "Path = a = b.txt\nSize = 5\nCRC = 1a2b3c4d\n\n"  // the first " = " ends the key
                    "Path = not-hex\nSize = 1\nCRC = XYZ\n\n"          // unreadable CRC: 0, so it fails later
                    "Path = unknown-crc\nSize = 7\nCRC = \n\n"         // no CRC for data: not listed
                    "Path = dup\nSize = 1\nCRC = 00000001\n\n"
                    "Path = dup\nSize = 1\nCRC = 00000002\n\n"
                    "Size = 1\nCRC = 00000003\n\n",                    // no path
                    {{"a = b.txt", 0x1A2B3C4Du}, {"not-hex", 0u}, {"dup", 2u}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitListingLines, KeepsCarriageReturns) {
  EXPECT_EQ(splitListingLines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a\r", "b", "", "c"}));
}

}  // namespace
}  // namespace launcher
