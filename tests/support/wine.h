// What the Windows suites need to know about Wine, which runs them on Linux.
#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Wine's version ("8.0") when the test runs under Wine; empty on Windows itself and on Linux.
std::string wineVersion();

// Why the Windows code page `codePage` cannot be used here, or nullopt when it can. Wine 8
// has no 54936 (GB18030). A test that needs it starts with
//   if (auto why = testing_support::missingCodePage(54936)) GTEST_SKIP() << *why;
// Off Windows there are no code pages, so the answer is always a reason.
std::optional<std::string> missingCodePage(unsigned codePage);

}  // namespace testing_support
