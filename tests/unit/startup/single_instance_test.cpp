/*
 * Checks how the single-instance name is derived from the executable's path, and that the name can
 * be taken once at a time.
 */
#include <gtest/gtest.h>

#include <regex>

#include "startup/single_instance.h"

namespace {

TEST(SingletonName, LocalPrefixAndMd5OfTheUtf8Path) {
  // The digest is the MD5 of empty input, so an empty path still gives a usable name.
  EXPECT_EQ(launcher::singletonName(""), "Local\\d41d8cd98f00b204e9800998ecf8427e");
  const std::string name = launcher::singletonName("C:\\Program Files\\启动器\\launcher.exe");
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Local\\[0-9a-f]{32})"))) << name;
  EXPECT_EQ(name, launcher::singletonName("C:\\Program Files\\启动器\\launcher.exe"));
  // The path is hashed as given: one capital letter makes another name.
  EXPECT_NE(name, launcher::singletonName("C:\\Program Files\\启动器\\Launcher.exe"));
}

// The first create in this process wins; a second create of the same name is refused.
TEST(CheckSingleton, SecondCreateInTheSameLogonIsRefused) {
  auto first = launcher::checkSingleton();
  ASSERT_TRUE(first.ok()) << first.error();
  // The variable first still holds the name at this point.
  auto second = launcher::checkSingleton();
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("already exists"), std::string::npos) << second.error();
}

}  // namespace
