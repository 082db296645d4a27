/*
 * Runs createInstanceMutex against real named mutexes of the system, looking them up with
 * OpenMutexW and reading the error texts. A result that succeeded must stay in scope for as long
 * as its name should count as taken.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/single_instance.h"
#include "platform/win32_text.h"

namespace {

// Process id and counter keep names apart between parallel runs and between calls, for example
// Local\launcher-test-name-1234-1.
std::string uniqueName(const char* tag) {
  static int counter = 0;
  return std::string("Local\\launcher-test-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

TEST(Win32SingleInstance, CreatesTheMutexUnderExactlyThatName) {
  const std::string name = uniqueName("name");
  auto first = platform::createInstanceMutex(name);
  ASSERT_TRUE(first.ok()) << first.error();

  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, platform::win32::widen(name).c_str());
  EXPECT_NE(opened, nullptr) << "no mutex named " << name;
  // An open handle keeps a mutex alive, so the lookup must not leave one behind.
  if (opened) CloseHandle(opened);
  // Only the logon-local namespace holds it.
  const std::string global = "Global\\" + name.substr(name.find('\\') + 1);
  HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, platform::win32::widen(global).c_str());
  EXPECT_EQ(other, nullptr);
  if (other) CloseHandle(other);
}

TEST(Win32SingleInstance, SecondCreateReportsAlreadyExists183) {
  const std::string name = uniqueName("second");
  auto first = platform::createInstanceMutex(name);
  ASSERT_TRUE(first.ok()) << first.error();
  // The variable first is still in scope here, which is what makes this create collide.
  auto second = platform::createInstanceMutex(name);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("already exists (183)"), std::string::npos) << second.error();

  // Another name is another copy.
  auto different = platform::createInstanceMutex(uniqueName("different"));
  EXPECT_TRUE(different.ok()) << different.error();
}

TEST(Win32SingleInstance, UnknownNamespaceFailsWithTheSystemError) {
  auto result = platform::createInstanceMutex("NoSuchNamespace\\launcher-test");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("CreateMutexW NoSuchNamespace\\launcher-test: "), std::string::npos)
      << result.error();
  // A bad name must not read like a second running copy.
  EXPECT_EQ(result.error().find("already exists"), std::string::npos) << result.error();
}

}  // namespace
