/*
 * Checks the helpers behind the folder choice: shortening a path for display, telling Han
 * characters apart, and adding a default folder name to a chosen folder. The first two have to
 * agree, because a Han character costs 4 of the width budget and the other characters tried here
 * cost 1, so moving a Han boundary also moves where a path is cut. Each test walks a table of
 * inputs and expected results.
 */
#include <gtest/gtest.h>

#include "ui/folder_choice.h"

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(InterceptRealPath, ShortensByWidthBudget) {
  const std::string han = "编";  // U+7F16, 3 bytes, costs 4
  // The part kept before the dots costs at most 46. Twenty Han cost 80; eleven cost 44 and a
  // twelfth would make 48, so eleven stay. 42 plain characters and one Han come to exactly 46.
  struct Case {
    const char* name;
    std::string path;
    std::string shown;
  } cases[] = {
      {"47 bytes whole", repeat("a", 47), repeat("a", 47)},
      {"48 plain", repeat("b", 48), repeat("b", 46) + "..."},
      {"60 plain", "D:\\" + repeat("c", 57), "D:\\" + repeat("c", 43) + "..."},
      {"20 Han", repeat(han, 20), repeat(han, 11) + "..."},
      {"Han after plain", repeat("d", 40) + repeat(han, 5), repeat("d", 40) + han + "..."},
      {"plain then one Han that fits", repeat("e", 42) + han + repeat("e", 10), repeat("e", 42) + han + "..."},
      // Iteration marks and radicals are Han; U+3006 and U+9FFD (unassigned in 13.0) are not.
      {"U+3005 costs 4", repeat("\xe3\x80\x85", 16), repeat("\xe3\x80\x85", 11) + "..."},
      {"U+3006 costs 1", repeat("\xe3\x80\x86", 16), repeat("\xe3\x80\x86", 16)},
      {"U+9FFD costs 1", repeat("\xe9\xbf\xbd", 16), repeat("\xe9\xbf\xbd", 16)},
      {"extension G costs 4", repeat("\xf0\xb0\x80\x80", 12), repeat("\xf0\xb0\x80\x80", 11) + "..."},
      // Many bytes but little width: within the budget, shown whole.
      {"accented", repeat("\xc3\xa9", 30), repeat("\xc3\xa9", 30)},
      {"accented then plain", repeat("\xc3\xa9", 30) + repeat("f", 20), repeat("\xc3\xa9", 30) + repeat("f", 16) + "..."},
      // A broken byte counts as one character and is kept as it is.
      {"invalid byte", "\xff" + repeat("g", 50), "\xff" + repeat("g", 45) + "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::interceptRealPath(c.path), c.shown) << c.name;
  }
}

TEST(HanScript, BoundariesOfTheTable) {
  struct Case {
    char32_t c;
    // Most values sit right at the edge of a range, such as 0x9FFC and 0x9FFD, so a bound that is
    // off by one fails here.
    bool han;
  } cases[] = {{0x2E7F, false}, {0x2E80, true},  {0x2E9A, false}, {0x2FD5, true},   {0x3004, false},
               {0x3005, true},  {0x3006, false}, {0x3007, true},   {0x303B, true},   {0x303C, false},
               {0x4DBF, true},  {0x4E00, true},  {0x9FFC, true},   {0x9FFD, false},  {0xFA6E, false},
               {0xFAD9, true},  {0x16FF0, true}, {0x2A6DD, true},  {0x2A6DE, false}, {0x3134A, true},
               {0x3134B, false}, {'A', false}};
  for (const auto& c : cases) EXPECT_EQ(launcher::isHanScript(c.c), c.han) << std::hex << static_cast<unsigned>(c.c);
}

TEST(DefaultFolderName, AppendedUnlessFoundAnywhere) {
  using platform::PathStyle;
  struct Case {
    PathStyle style;
    const char* folder;
    const char* name;
    const char* result;
  } cases[] = {
      {PathStyle::Windows, "D:\\", "\\Orvane", "D:\\Orvane"},
      {PathStyle::Windows, "D:\\", "\\R58", "D:\\R58"},
      {PathStyle::Windows, "D:\\Games\\Orvane", "\\Orvane", "D:\\Games\\Orvane"},
      {PathStyle::Windows, "D:\\Games\\Orvane2", "\\Orvane", "D:\\Games\\Orvane2"},
      {PathStyle::Windows, "D:\\Games\\orvane", "\\Orvane", "D:\\Games\\orvane\\Orvane"},
      {PathStyle::Posix, "/mnt/data", "/Orvane", "/mnt/data/Orvane"},
      {PathStyle::Posix, "/mnt/data/Orvane2/x", "/Orvane", "/mnt/data/Orvane2/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::withDefaultFolderName(c.folder, c.name, c.style), c.result) << c.folder;
  }
}

}  // namespace
