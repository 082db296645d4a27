// The compact table behind the listing, the CRC list and the early reads: what a map of strings
// would give, for the paths those tables meet.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "unpack/path_table.h"

namespace launcher {
namespace {

using namespace std::string_literals;

using Added = std::vector<std::pair<std::string, std::uint32_t>>;

std::map<std::string, std::uint32_t> asMap(const Added& added) {
  std::map<std::string, std::uint32_t> map;
  for (const auto& [path, crc] : added) map.insert_or_assign(path, crc);
  return map;
}

TEST(PathTable, HoldsWhatAMapOfStringsHolds) {
  const std::string longPath = "WindowsNoEditor/" + std::string(300 * 1024, 'x');  // more than a block
  std::vector<std::string> many;
  for (int i = 0; i < 20000; ++i) many.push_back("WindowsNoEditor/Content/Maps" + std::to_string(i % 97) + "/f" +
                                                 std::to_string(i));  // several blocks
  Added spread;
  for (std::size_t i = 0; i < many.size(); ++i) spread.emplace_back(many[i], static_cast<std::uint32_t>(i));
  const struct {
    const char* name;
    Added added;
  } cases[] = {
      {"empty", {}},
      {"the last of one path wins", {{"dup", 1}, {"a", 5}, {"dup", 2}, {"dup", 3}}},
      // Bytes compare unsigned, and "/" sorts after "-" (as the written list's key order).
      {"byte order", {{"a/b", 1}, {"a-c", 2}, {"\xe4\xb8\xad", 3}, {"z", 4}, {"", 5}, {"A", 6}}},
      {"a path longer than a block among short ones",
       {{"WindowsNoEditor/a", 1}, {longPath, 2}, {"WindowsNoEditor/b", 3}, {"WindowsNoEditor/c", 4}}},
      {"paths over several blocks", spread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathTable<std::uint32_t> table;
    for (const auto& [path, crc] : c.added) table.add(path, crc);
    table.sort();
    const auto expected = asMap(c.added);
    EXPECT_EQ(table.toMap(), expected);
    ASSERT_EQ(table.size(), expected.size());
    // In the map's order, and each found where it stands.
    std::size_t index = 0;
    for (const auto& [path, crc] : expected) {
      ASSERT_EQ(table[index].path, path);
      EXPECT_EQ(table.indexOf(path), index);
      ASSERT_NE(table.find(path), nullptr);
      EXPECT_EQ(*table.find(path), crc);
      ++index;
    }
    for (const std::string& absent : {"WindowsNoEditor"s, "WindowsNoEditor/a "s, "dup\0"s, "zz"s}) {
      if (expected.contains(absent)) continue;
      EXPECT_EQ(table.find(absent), nullptr) << absent;
      EXPECT_EQ(table.indexOf(absent), table.size()) << absent;
    }
  }
}

TEST(PathTable, LookupsBeforeSortingAndMovedTablesAreSafe) {
  PathTable<std::uint32_t> table;
  table.add("b", 2);
  EXPECT_THROW(table.find("b"), std::logic_error);
  table.sort();
  EXPECT_THROW(table.at("a"), std::out_of_range);

  // A moved-from table takes new paths without writing into the blocks that went with the move.
  PathTable<std::uint32_t> moved = std::move(table);
  table.add("c", 3);
  table.sort();
  EXPECT_EQ(moved.toMap(), (std::map<std::string, std::uint32_t>{{"b", 2}}));
  EXPECT_EQ(table.toMap(), (std::map<std::string, std::uint32_t>{{"c", 3}}));
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace launcher
