// The player's link decoding and the web start page addresses.
#include <gtest/gtest.h>

#include "game/game_start.h"

namespace launcher {
namespace {

// One bad escape rejects the whole text, with no partial result: a percent sign needs two hex
// digits after it, so "100%", "%2" and "%zz" all give nullopt. Hex digits of either case are
// taken, and %e4%B8%ad becomes the three raw bytes of one UTF-8 character.
TEST(QueryUnescape, DecodesEscapesAndPlusAndRejectsMalformedText) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"a%20b+c", "a b c"},
      {"zb%3A%2F%2Fopen%3Fid%3D1", "zb://open?id=1"},
      {"%e4%B8%ad", "\xe4\xb8\xad"},
      {"", ""},
      {"100%", std::nullopt},
      {"%2", std::nullopt},
      {"%zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(queryUnescape(c.in), c.out) << c.in;
}

// Environment names are compared exactly, so "Test" is treated like the unknown "dev" and gets the
// online address. A non-empty uri replaces the base for the three known names; with an unknown
// name it is ignored as well.
TEST(WebStartPage, ChoosesTheBaseAndFormatByEnvironmentAndUri) {
  const WebStartPageBases bases{"https://on.example/p", "https://pre.example/p", "https://test.example/p"};
  const std::string tail = "&source=1&metaverseEngineVersion=";
  struct Case {
    std::string env, uri, address;
  } cases[] = {
      {"online", "", "https://on.example/p?environment=quelt-online-oversea" + tail},
      {"meta", "", "https://pre.example/p?environment=quelt-pre-oversea" + tail},
      {"test", "", "https://test.example/p?environment=quelt-test-oversea" + tail},
      {"dev", "", "https://on.example/p?environment=quelt-online-oversea" + tail},
      {"Test", "", "https://on.example/p?environment=quelt-online-oversea" + tail},
      {"online", "http://u/x", "http://u/x?environment=quelt-online-oversea" + tail},
      {"meta", "http://u/x", "http://u/x?environment=quelt-pre-oversea" + tail},
      {"test", "http://u/x", "http://u/x?environment=quelt-test-oversea" + tail},
      {"dev", "http://u/x", "https://on.example/p?environment=quelt-online-oversea" + tail},
  };
  for (const auto& c : cases) {
    // The version goes in last and unchanged: "1.2&x" keeps its ampersand.
    EXPECT_EQ(webStartPageAddress(c.env, c.uri, "1.2&x", bases), c.address + "1.2&x") << c.env << " " << c.uri;
  }
}

}  // namespace
}  // namespace launcher
