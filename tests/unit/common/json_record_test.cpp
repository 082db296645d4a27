/*
 * Pins down how json::decode and json::encode translate between JSON text and launcherConfig or a
 * plain map from text to numbers. Each decode returns a result that is asked for ok() first, then
 * for value() or error(). The tests go from key matching and absent values through error wording
 * and deep nesting to output order and large tables. They share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "common/json_record.h"
#include "common/launcher_values.h"

namespace {

using launcher::launcherConfig;
using launcher::NRGBA;

TEST(JsonRecord, DecodesKeysOfAnyLetterCaseAndIgnoresUnknownOnes) {
  auto config = json::decode<launcherConfig>(R"({
    "RES": "Overseas_Editor_Win64", "ui": "R58", "Launcher": {"LAUNCHER_ENV": "test", "launcher_version": "2.1"},
    "colors": {"bg": {"r": 1, "G": 2, "b": 3, "A": 255}, "Bg": {"R": 9}},
    "imgsPosition": {"logo": {"Left": 1.5, "top": -2, "WIDTH": 100, "high": 40}},
    "textsSet": {"title": {"text": "启动", "fontSize": 14, "bold": true}},
    "extra": [1, {"deep": null}]
  })");
  ASSERT_TRUE(config.ok()) << config.error();
  const auto& c = config.value();
  EXPECT_EQ(c.Res, "Overseas_Editor_Win64");
  EXPECT_EQ(c.UI, "R58");
  EXPECT_EQ(c.LauncherMessage.Env, "test");
  EXPECT_EQ(c.LauncherMessage.Ver, "2.1");
  // Table keys are data, matched exactly: "bg" and "Bg" are two entries.
  EXPECT_EQ(c.Colors.at("bg"), (NRGBA{1, 2, 3, 255}));
  // The entry gives only R, so the other three channels stay 0.
  EXPECT_EQ(c.Colors.at("Bg"), (NRGBA{9, 0, 0, 0}));
  EXPECT_FLOAT_EQ(c.ImgsPosition.at("logo").Left, 1.5f);
  EXPECT_FLOAT_EQ(c.ImgsPosition.at("logo").Top, -2.0f);
  EXPECT_FLOAT_EQ(c.ImgsPosition.at("logo").Width, 100.0f);
  EXPECT_EQ(c.TextsSet.at("title").Text, "启动");
  EXPECT_TRUE(c.TextsSet.at("title").Bold);
  // The title entry has no "left", so the number keeps its zero default.
  EXPECT_EQ(c.TextsSet.at("title").Left, 0.0f);
}

// Keys are taken in document order, so of two spellings of one field the later one counts.
TEST(JsonRecord, LaterSpellingOfAFieldWins) {
  // In the first text "res", the spelling that encode writes, comes first and still loses to
  // "RES": an exact match has no priority over a later variant.
  for (const char* text : {R"({"res": "Editor_Win64", "RES": "Mobile_Win64"})",
                           R"({"Res": "Editor_Win64", "res": "Mobile_Win64"})"}) {
    auto config = json::decode<launcherConfig>(text);
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config.value().Res, "Mobile_Win64") << text;
  }
}

// A bare null document counts as an empty object, and a null field as an absent one; neither is an
// error.
TEST(JsonRecord, MissingKeysAndNullLeaveFieldsEmpty) {
  for (const char* text : {"{}", "null", R"({"res": null, "colors": null})"}) {
    auto config = json::decode<launcherConfig>(text);
    ASSERT_TRUE(config.ok()) << text << ": " << config.error();
    EXPECT_EQ(config.value().Res, "") << text;
    EXPECT_TRUE(config.value().Colors.empty()) << text;
  }
}

// Each case gives a fragment that the error must contain, so the wording around it may change.
// Faults inside tables are named by their dotted path from the root. Colour channels accept 0 to
// 255, so 256 and -1 both fail, and 1e39 fails because a float ends near 3.4e38.
TEST(JsonRecord, RejectsBadInputWithTextNamingTheFault) {
  struct Case {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"{\"res\": ", "unexpected end of input"},
      {"not json", "syntax error"},
      {"[]", "expected an object"},
      {R"({"res": 5})", "field \"res\": expected text, got number"},
      {R"({"UI": true})", "field \"UI\": expected text"},
      {R"({"colors": {"bg": {"R": 256}}})", "field \"colors.bg.R\": 256 is out of range"},
      {R"({"colors": {"bg": {"G": -1}}})", "field \"colors.bg.G\": -1 is out of range"},
      {R"({"colors": {"bg": {"B": 1.5}}})", "field \"colors.bg.B\": expected a whole number"},
      {R"({"colors": {"bg": {"A": "255"}}})", "field \"colors.bg.A\": expected a number, got text"},
      {R"({"colors": []})", "field \"colors\": expected an object"},
      {R"({"imgsPosition": {"x": {"left": "1"}}})", "field \"imgsPosition.x.left\": expected a number"},
      {R"({"imgsPosition": {"x": {"high": 1e39}}})", "field \"imgsPosition.x.high\": 1e+39 is out of range"},
      {R"({"textsSet": {"t": {"bold": "yes"}}})", "field \"textsSet.t.bold\": expected true/false"},
      {R"({"launcher": "1.0"})", "field \"launcher\": expected an object"},
      {"{\"res\": \"\xff\"}", "invalid"},
  };
  for (const auto& c : cases) {
    auto config = json::decode<launcherConfig>(c.text);
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_NE(config.error().find(c.mentions), std::string::npos) << c.text << " -> " << config.error();
    // The JSON library's own exception tag must not show through in the error text.
    EXPECT_EQ(config.error().find("[json.exception"), std::string::npos) << config.error();
  }
}

// 100,000 levels would exhaust the stack if parsing, skipping or freeing took one nested call a
// level. The balanced text sits under an unknown key and must still decode; the unclosed one must
// come back as an ordinary error.
TEST(JsonRecord, DeeplyNestedInputDoesNotCrash) {
  const std::string deep = "{\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(json::decode<launcherConfig>(deep).ok());
  const std::string unbalanced = std::string(100000, '{');
  EXPECT_FALSE(json::decode<launcherConfig>(unbalanced).ok());
}

TEST(JsonRecord, EncodesFieldsInRecordOrderAndTableKeysSorted) {
  launcherConfig config;
  config.Res = "Editor_Win64";
  config.LauncherMessage = {"dev", "1.0"};
  // Inserted as b, B, a but expected as B, a, b: keys sort by byte value, where capitals come
  // before small letters.
  config.Colors["b"] = {1, 2, 3, 4};
  config.Colors["B"] = {5, 6, 7, 8};
  config.Colors["a"] = {};
  // Empty fields are written too, as "" or {}, so the output always has the full set of keys.
  EXPECT_EQ(json::encode(config),
            R"({"launcher":{"launcher_env":"dev","launcher_version":"1.0"},"res":"Editor_Win64","UI":"",)"
            R"("colors":{"B":{"R":5,"G":6,"B":7,"A":8},"a":{"R":0,"G":0,"B":0,"A":0},"b":{"R":1,"G":2,"B":3,"A":4}},)"
            R"("imgsPosition":{},"textsSet":{}})");
  auto back = json::decode<launcherConfig>(json::encode(config));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().Colors, config.Colors);
}

// The CRC list: one key a file of the game, 100,000 and more.
TEST(JsonRecord, ATableOfManyKeysRoundTripsSortedAndARepeatedKeyKeepsItsLastValue) {
  std::map<std::string, std::uint32_t> table;
  // 7919 shares no factor with 100000, so the product modulo 100000 takes each value below 100000
  // once: the keys are distinct but arrive unsorted (f0, f7919, f15838). The largest product,
  // 99999 * 7919 = 791892081, still fits in 32 bits.
  for (std::uint32_t i = 0; i < 100000; ++i) table["WindowsNoEditor\\Content\\f" + std::to_string(i * 7919 % 100000)] = i;
  const std::string text = json::encode(table);
  // The prefix shows both the sorting, with f0 first, and the escaping, with each backslash
  // doubled.
  EXPECT_EQ(text.substr(0, 40), R"({"WindowsNoEditor\\Content\\f0":0,"Windo)");
  auto back = json::decode<std::map<std::string, std::uint32_t>>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), table);

  auto repeated = json::decode<std::map<std::string, std::uint32_t>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(repeated.value(), (std::map<std::string, std::uint32_t>{{"a", 2u}, {"b", 3u}}));

  // An unsigned value cannot hold -1, and the error names the table key that carried it.
  auto bad = json::decode<std::map<std::string, std::uint32_t>>(R"({"a":1,"b":-1})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("field \"b\""), std::string::npos) << bad.error();
}

}  // namespace
