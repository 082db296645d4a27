// The override file beside the executable: what it may change, and that a bad one changes nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "services/service_settings.h"
#include "support/temp_dir.h"

using namespace launcher;

namespace {

// The settings are shared by the whole process, so they are reset both before and after each test;
// otherwise an override applied here would leak into later tests.
class Override : public ::testing::Test {
 protected:
  void SetUp() override { resetServiceSettings(); }
  void TearDown() override { resetServiceSettings(); }
  testing_support::TempDir dir;
};

TEST_F(Override, AbsentFileKeepsTheBuildValues) {
  auto applied = applyServiceOverride(dir.str());
  ASSERT_TRUE(applied.ok());
  // Success carries a bool: false means there was no file to apply, true that one was applied. A
  // missing file is therefore not an error.
  EXPECT_FALSE(applied.value());
  EXPECT_EQ(serviceSettings().abServiceBase, buildServiceSettings().abServiceBase);
  // Application keys are build settings with the product's values.
  EXPECT_EQ(serviceSettings().domesticEditorAppKey, "Wk9xTjRh");
  EXPECT_EQ(serviceSettings().overseasEditorAppKey, "Tm1QdXZr");
  EXPECT_EQ(serviceSettings().playerAppKey, "Rj3sYWbe");
}

TEST_F(Override, BaseThenSingleKeys) {
  dir.write(kServiceOverrideFile, R"({"base": "http://127.0.0.1:9", "overseasApiBase": {"meta": "http://m"},
                                      "abServiceBase": "http://ab", "appKey": "ignored"})");
  auto applied = applyServiceOverride(dir.str());
  ASSERT_TRUE(applied.ok()) << applied.error();
  ASSERT_TRUE(applied.value());
  const ServiceSettings& s = serviceSettings();
  EXPECT_EQ(s.domesticApiBase.at("test"), "http://127.0.0.1:9/test");
  EXPECT_EQ(s.overseasApiBase.at("online"), "http://127.0.0.1:9/online");
  // A single key replaces just its own entry. "online" in the same map, checked above, keeps the
  // address derived from "base".
  EXPECT_EQ(s.overseasApiBase.at("meta"), "http://m");
  EXPECT_EQ(s.abServiceBase, "http://ab");
  EXPECT_EQ(s.domesticTrackingBase, "http://127.0.0.1:9");
  EXPECT_EQ(s.overseasDistributeBase, "http://127.0.0.1:9");
  // The "appKey" in the file has no effect on the build's key.
  EXPECT_EQ(s.domesticEditorAppKey, "Wk9xTjRh");
}

// The CA file to trust: beside the override file unless absolute; none means the system's store.
TEST_F(Override, CaFileIsFoundBesideTheFileUnlessAbsolute) {
  EXPECT_EQ(serviceSettings().caFile, "");
  const std::string absolute = (dir.path() / "elsewhere" / "ca.pem").string();
  const struct {
    std::string given, used;
  } cases[] = {
      {"ca.pem", (dir.path() / "ca.pem").string()},
      {"pki/ca.pem", (dir.path() / "pki" / "ca.pem").string()},
      {absolute, absolute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // Each row starts from the build values, so a caFile left by the row before cannot make this
    // one pass.
    resetServiceSettings();
    dir.write(kServiceOverrideFile, nlohmann::json{{"caFile", c.given}}.dump());
    auto applied = applyServiceOverride(dir.str());
    ASSERT_TRUE(applied.ok()) << applied.error();
    // Compared as paths rather than strings, so that a different separator style does not count as
    // a difference.
    EXPECT_EQ(std::filesystem::path(serviceSettings().caFile), std::filesystem::path(c.used));
    EXPECT_EQ(serviceSettings().abServiceBase, buildServiceSettings().abServiceBase);
  }
}

TEST_F(Override, UndecodableFileIsAnErrorAndChangesNothing) {
  // In turn: a value of the wrong kind, truncated JSON, and an empty file, which unlike an absent
  // one is an error.
  for (const char* text : {R"({"base": 5})", "{", ""}) {
    dir.write(kServiceOverrideFile, text);
    auto applied = applyServiceOverride(dir.str());
    EXPECT_FALSE(applied.ok()) << text;
    EXPECT_EQ(serviceSettings().domesticApiBase, buildServiceSettings().domesticApiBase);
  }
}

TEST(ApiBaseByEdition, EditorsAndPlayer) {
  resetServiceSettings();
  // Addresses are compared: the function returns a pointer into the live settings, not a copy.
  EXPECT_EQ(apiBaseByEdition("Editor_Win64"), &serviceSettings().domesticApiBase);
  EXPECT_EQ(apiBaseByEdition("Overseas_Editor_Win64"), &serviceSettings().overseasApiBase);
  EXPECT_EQ(apiBaseByEdition("Mobile_Win64"), &serviceSettings().overseasApiBase);
  // An unknown edition gives null, so callers have to check before using the result.
  EXPECT_EQ(apiBaseByEdition("Domestic_Editor_Win64"), nullptr);
}

}  // namespace
