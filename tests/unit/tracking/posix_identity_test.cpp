// The Linux readers: locale variables to a tag, machine-id to the GUID shape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/identity.h"
#include "tracking/device_identity.h"

namespace {

// Saves and unsets the locale variables, then restores them on destruction, so a test may
// overwrite them freely. A variable that was unset is held as nullopt and unset again, which
// differs from being set to empty.
class LocaleEnv {
 public:
  LocaleEnv() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The text is copied because setenv and unsetenv may invalidate the pointer from getenv.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  ~LocaleEnv() {
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1); else unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(PosixIdentity, LocaleToLanguageTag) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* tag;
  };
  // The first non-empty variable wins, in the order LC_ALL, LC_MESSAGES, LANG. Codeset and
  // modifier are dropped, so en_GB.UTF-8@euro gives en-GB.
  const Case cases[] = {
      {"zh_CN.UTF-8", "en_US.UTF-8", "", "zh-CN"},
      {"", "en_GB.UTF-8@euro", "zh_TW", "en-GB"},
      {"", "", "zh_HK", "zh-HK"},
      {"", "", "de_DE.UTF-8", "undefine"},
      {"", "", "C.UTF-8", "undefine"},
      {"", "", "", "undefine"},
  };
  LocaleEnv guard;
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LC_MESSAGES", c.lcMessages, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(launcher::GetLocalLanguage().tag, c.tag) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
}

TEST(PosixIdentity, MachineIdAsGuid) {
  if (!std::filesystem::exists("/etc/machine-id")) GTEST_SKIP() << "no /etc/machine-id here";
  const launcher::GuidResult r = launcher::GetMachineGuid();
  // 32 digits plus four dashes; the assertion also guards the indexing below.
  ASSERT_EQ(r.guid.size(), 36u) << r.error;
  for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(r.guid[at], '-');
}

}  // namespace
