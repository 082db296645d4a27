// The technical listing read entry by entry, fed as text in the layouts the
// archiver really prints (taken from 7-Zip 26.02 on Linux and Windows).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "unpack/listing.h"
#include "unpack/rectify_files.h"
#include "unpack/seven_zip.h"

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
  const ListingCase& c = GetParam();
  EXPECT_EQ(GetFilesHashValueMap(splitListingLines(c.text)).toMap(), c.expected);
  // Read as the archiver's output arrives, cut anywhere (a line, a carriage return and its line
  // feed split between reads): the same table.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    ListingReader reader;
    for (size_t at = 0; at < c.text.size(); at += piece) reader.feed(std::string_view(c.text).substr(at, piece));
    EXPECT_EQ(reader.finish().toMap(), c.expected) << "in pieces of " << piece;
  }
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

// A listing is not held whole: what is kept for a failed run's error line is what lies outside the
// entries, so a file named like an error is no error line.
TEST(ListingReader, KeepsOnlyTheLinesOutsideTheEntries) {
  const std::string entries = "Path = WindowsNoEditor/Error.log\r\nSize = 1\r\nCRC = 00000001\r\n\r\n";
  const std::string error = "ERROR: Data Error : WindowsNoEditor/b.pak\r\n";
  ListingReader reader;
  reader.feed(withCrlf(kHeader7z) + entries + error + "\r\nErrors: 1\r\n");
  EXPECT_EQ(reader.finish().toMap(), (Table{{"WindowsNoEditor/Error.log", 1u}}));
  EXPECT_EQ(reader.keptText(), withCrlf(kHeader7z) + error + "Errors: 1\r\n");
  EXPECT_EQ(sevenZipErrorLine(reader.keptText()), "ERROR: Data Error : WindowsNoEditor/b.pak");
}

// The CRC list is written key by key; its text is what the whole table encodes to, byte for byte,
// with the keys a listing can hold: blanks, quotes, control characters, other scripts, bytes that
// are no UTF-8.
TEST(CrcList, WrittenKeyByKeyAsTheWholeTableEncodes) {
  for (const Table& table : {Table{},
                             Table{{"WindowsNoEditor/a.txt", 0xED6F7A7Au},
                                   {"WindowsNoEditor/sub/b c.txt", 0u},
                                   {"quote\"back\\slash", 4294967295u},
                                   {"tab\tline\nbell\x07", 7u},
                                   {"\xe4\xb8\xad\xe6\x96\x87/\xe5\x90\x8d.pak", 12u},
                                   {"bad\xff\xfeutf8", 1u},
                                   {"", 2u}}}) {
    CrcTable compact;
    for (const auto& [path, crc] : table) compact.add(path, crc);
    compact.sort();
    std::ostringstream out;
    writeCrcList(out, compact);
    EXPECT_EQ(out.str(), json::encode(table));
  }
}

// The list is read back without the general decoder's trees; for any text its table, or its error
// word for word, is the general decoder's.
TEST(CrcList, ReadBackAsTheGeneralDecoderReadsIt) {
  for (const char* text : {"{}", "{\"a\":1,\"b c\":4294967295}", "{\"dup\":1,\"dup\":2}", " {\"a\" : 7 }\n",
                           "{\"\\u4e2d\":3,\"q\\\"\":0}", "{\"a\":4294967296}", "{\"a\":-1}", "{\"a\":1.5}",
                           "{\"a\":\"1\"}", "{\"a\":null}", "{\"a\":{\"b\":1}}", "{\"a\":[1]}", "[1,2]", "5", "\"x\"",
                           "", "{\"a\":1", "{\"a\":1}x", "{\"a\":1}{}", "{\"a\":true}"}) {
    SCOPED_TRACE(text);
    const auto fast = decodeCrcList(text);
    const auto general = json::decode<Table>(text);
    ASSERT_EQ(fast.ok(), general.ok());
    if (general.ok()) {
      EXPECT_EQ(fast.value().toMap(), general.value());
    } else {
      EXPECT_EQ(fast.error(), general.error());
    }
  }
}

TEST(SplitListingLines, KeepsCarriageReturns) {
  EXPECT_EQ(splitListingLines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a\r", "b", "", "c"}));
}

}  // namespace
}  // namespace launcher
