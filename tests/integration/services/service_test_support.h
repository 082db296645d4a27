// Points the services at a devserver and makes boxes and log lines visible to death tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/launcher_values.h"
#include "common/notices.h"
#include "log/log.h"
#include "services/env_values.h"
#include "services/get_resources_uri.h"
#include "services/qv_get_version.h"
#include "services/service_settings.h"
#include "tracking/event_tracking.h"

namespace testing_support {

inline void pointServicesAt(const std::string& base) {
  auto& s = launcher::serviceSettings();
  for (auto* table : {&s.domesticApiBase, &s.overseasApiBase}) {
    for (const char* env : {"dev", "test", "meta", "online"}) (*table)[env] = base + "/" + env;
  }
  s.overseasDistributeBase = s.abServiceBase = s.domesticTrackingBase = s.overseasTrackingBase = base;
}

inline void setEdition(const std::string& edition, const std::string& uiStyle = "") {
  auto& v = launcher::launcherValues();
  v.editionKey = edition;
  v.resourceName = launcher::resourceNameOf(edition);
  v.uiStyle = uiStyle;
  v.launcherEnv = "online";
  v.launcherVersion = "3.1.0";
}

// Box texts go to standard error as "BOX[<caption>] <text>" and are dismissed at once;
// log lines go to standard error too.
inline void captureBoxesAndLog() {
  launcher::noticeSettings().present = [](std::string_view text, std::string_view caption, platform::BoxButtons) {
    std::fprintf(stderr, "BOX[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return platform::BoxAnswer::Ok;
  };
  logging::setShared(logging::NewLogger("/dev/null", stderr));
}

// A death test's standard error matched as one line, so that a pattern's ".*" may run from a log
// line on to the box text: POSIX regular expressions (Linux) cross line ends, gtest's own (Windows)
// do not.
inline ::testing::Matcher<const std::string&> OutputContains(const std::string& pattern) {
  class OneLine : public ::testing::MatcherInterface<const std::string&> {
   public:
    explicit OneLine(const std::string& pattern) : regex_(::testing::ContainsRegex(pattern)) {}
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener*) const override {
      std::string line = text;
      std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
      return regex_.Matches(line);
    }
    void DescribeTo(std::ostream* os) const override {
      *os << "as one line, ";
      regex_.DescribeTo(os);
    }

   private:
    ::testing::Matcher<const std::string&> regex_;
  };
  return ::testing::MakeMatcher(new OneLine(pattern));
}

inline void resetAllServiceState() {
  launcher::resetServiceSettings();
  launcher::resetHeldReplies();
  launcher::resetEnvValues();
  launcher::resetAbValues();
  launcher::resetTrackingValues();
  launcher::resetLauncherValues();
}

// A service test as the domestic editor, with boxes and log lines visible; nothing left behind.
class EditorServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllServiceState();
    setEdition("Editor_Win64");
    captureBoxesAndLog();
  }
  void TearDown() override { resetAllServiceState(); }
};

}  // namespace testing_support
