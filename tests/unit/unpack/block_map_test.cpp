// The block map's text: what a maker's program writes reads back the same, and a map that could make
// the launcher fetch, trust or write the wrong thing is refused with its reason.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "unpack/block_map.h"

namespace launcher {
namespace {

using Json = nlohmann::ordered_json;

// Sixty-four lowercase hex digits, the form the map accepts for a SHA-256. The refusal table swaps
// in capitals and a three-digit text to show that both the alphabet and the length are checked.
const std::string kDigest(64, 'a');

// The ranges tile the 1000-byte archive without a gap: header 0 to 32, blocks 32 to 532 and 532 to
// 900, header again 900 to 1000. The refusal cases are worked out from these numbers, so moving a
// range here can change which check a case runs into.
BlockMap sample() {
  BlockMap map;
  map.archiveSize = 1000;
  map.archiveSha1 = std::string(40, 'b');
  map.header = {{0, 32, kDigest}, {900, 100, kDigest}};
  map.blocks = {{32, 500, kDigest}, {532, 368, kDigest}};
  // Path, size, CRC and block index. The empty file has block -1, and the two with content point
  // at blocks 0 and 1; the map keeps this pairing in both directions, and the table breaks it each
  // way.
  map.files = {{"WindowsNoEditor/a.pak", 4000, 0xdeadbeef, 0},
               {"WindowsNoEditor/sub/游戏.txt", 12, 1, 1},
               {"WindowsNoEditor/empty.log", 0, 0, -1}};
  return map;
}

TEST(BlockMap, ReadsBackWhatItWrites) {
  const BlockMap map = sample();
  auto decoded = decodeBlockMap(encodeBlockMap(map));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // Compares the whole map, so a field lost or altered on the way through the text shows up here,
  // the non-ASCII path and the -1 block included.
  EXPECT_EQ(decoded.value(), map);
}

TEST(BlockMap, RefusesWhatCouldMisleadTheUpdate) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* says;
  };
  // The inner lambda keeps only the pointer, which is enough because the callers pass string
  // literals, and those live as long as the program.
  const auto path = [](const char* text) { return [text](Json& j) { j["files"][0][0] = text; }; };
  // The numbers sit right at the limits. Block 1 starts at 532: with 469 bytes it ends at 1001,
  // one past the archive, and with 369 at 901, one byte into the header range at 900. Moved to 500
  // it starts before block 0 ends at 532.
  const Case cases[] = {
      {"another format", [](Json& j) { j["format"] = "zsync"; }, "format"},
      {"a later version", [](Json& j) { j["version"] = 2; }, "version"},
      {"no files list", [](Json& j) { j.erase("files"); }, "files missing"},
      {"a block past the archive's end", [](Json& j) { j["blocks"][1][1] = 469; }, "outside the archive"},
      {"an empty block", [](Json& j) { j["blocks"][1][1] = 0; }, "outside the archive"},
      {"a negative offset", [](Json& j) { j["blocks"][0][0] = -1; }, "blocks[0] offset"},
      {"a block over the header", [](Json& j) { j["blocks"][1][1] = 369; }, "overlap"},
      {"two blocks over each other", [](Json& j) { j["blocks"][1][0] = 500; }, "overlap"},
      {"no header range", [](Json& j) { j["header"] = Json::array(); }, "header: no range"},
      {"a digest in capitals", [](Json& j) { j["blocks"][0][2] = std::string(64, 'A'); }, "sha256"},
      {"a short digest", [](Json& j) { j["header"][0][2] = "abc"; }, "sha256"},
      {"an archive SHA-1 of the wrong length", [](Json& j) { j["archive"]["sha1"] = "b"; }, "sha1"},
      {"a block index past the list", [](Json& j) { j["files"][0][3] = 2; }, "files[0] block"},
      {"content without a block", [](Json& j) { j["files"][0][3] = -1; }, "has a block exactly when"},
      {"a block for an empty file", [](Json& j) { j["files"][2][3] = 0; }, "has a block exactly when"},
      {"a CRC past 32 bits", [](Json& j) { j["files"][0][2] = 4294967296LL; }, "crc32"},
      {"a path listed twice", [](Json& j) { j["files"][1][0] = j["files"][0][0]; }, "listed twice"},
      {"an absolute path", path("/etc/passwd"), "empty element"},
      {"a parent element", path("WindowsNoEditor/../../x"), "\"..\""},
      {"a dot element", path("WindowsNoEditor/./x"), "\"..\""},
      {"a doubled separator", path("WindowsNoEditor//x"), "empty element"},
      {"a backslash", path("WindowsNoEditor\\..\\x"), "'\\'"},
      {"a drive", path("C:x"), "':'"},
      {"a trailing period Windows drops", path("Launcher./resources/bin/7z.exe"), "period or space"},
      {"a trailing space", path("WindowsNoEditor/x "), "period or space"},
      {"a control character", path("WindowsNoEditor/a\tb"), "control character"},
      {"a file as an object", [](Json& j) { j["files"][0] = Json::object(); }, "not [path, size, crc32, block]"},
  };
  for (const auto& c : cases) {
    // A fresh document for each case, so one case's damage cannot cause the refusal of the next.
    Json j = Json::parse(encodeBlockMap(sample()));
    c.change(j);
    auto decoded = decodeBlockMap(j.dump());
    ASSERT_FALSE(decoded.ok()) << c.name;
    // The reason is compared as well, since a map refused by some other check would prove nothing
    // about the one the case is named for.
    EXPECT_NE(decoded.error().find(c.says), std::string::npos) << c.name << ": " << decoded.error();
  }
}

TEST(BlockMap, RefusesAPathWithAnEmbeddedNul) {
  // Built by hand: the table above passes its paths through C strings, which end at the NUL.
  Json j = Json::parse(encodeBlockMap(sample()));
  // The explicit length keeps what follows the NUL: 25 characters of path, the NUL, and 4 of
  // ".exe" make 30. Without it the string would end at "notes.txt" and be a valid path.
  j["files"][0][0] = std::string("WindowsNoEditor/notes.txt\0.exe", 30);
  auto decoded = decodeBlockMap(j.dump());
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().find("control character"), std::string::npos) << decoded.error();
}

TEST(BlockMap, ThePublishedFormIsPackedAndReadsBackTheSame) {
  const BlockMap map = sample();
  const std::string packed = packBlockMap(map);
  // Keeps the read of the first byte below in bounds if packing gives nothing.
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f) << "gzip";
  auto decoded = decodeBlockMap(packed);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), map);

  // Spoilt on its way: cut short, a byte changed (the gzip trailer's CRC catches what inflating lets
  // through), bytes after its end.
  std::string flipped = packed;
  // XOR with a nonzero value changes the byte whatever it was, so this copy is sure to differ from
  // the good one.
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x40);
  // Five bytes are fewer than the gzip trailer's eight, so the first case leaves the compressed
  // data whole and cuts only the trailer.
  const std::vector<std::pair<const char*, std::string>> spoilt = {
      {"cut short", packed.substr(0, packed.size() - 5)},
      {"a byte changed", flipped},
      {"bytes after its end", packed + "more"},
  };
  for (const auto& [name, bytes] : spoilt) {
    auto bad = decodeBlockMap(bytes);
    ASSERT_FALSE(bad.ok()) << name;
    // The error must name the packed map, so the damage is reported as such and not as a fault in
    // the text inside.
    EXPECT_NE(bad.error().find("packed map"), std::string::npos) << name << ": " << bad.error();
  }
}

TEST(BlockMap, RefusesTextThatIsNoMap) {
  // Nothing at all, valid JSON of the wrong kind, JSON cut short, and an object with the right
  // format name but none of the other fields. Only the refusal counts here, not its wording.
  for (const char* text : {"", "[]", "{", "null", "{\"format\":\"launcher-block-map\"}"}) {
    EXPECT_FALSE(decodeBlockMap(text).ok()) << text;
  }
}

}  // namespace
}  // namespace launcher
