#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace testing_support {
namespace {

unsigned long ownProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// A death test of the "threadsafe" style runs the test again from its start in a new process, which
// makes a folder of its own and ends in the statement, without destructors. Such a process names its
// folders after the test process that started it, and that one removes them with its own. 0 when
// this process is no such child.
unsigned long deathTestParent() {
  const std::string flag = GTEST_FLAG_GET(internal_run_death_test);
  if (flag.empty()) return 0;
#ifdef _WIN32
  // "file|line|index|parent process id|write handle|event handle"
  std::vector<std::string> fields;
  std::stringstream in(flag);
  for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
  return fields.size() == 6 ? std::stoul(fields[3]) : 0;
#else
  return static_cast<unsigned long>(getppid());
#endif
}

std::string childPrefix(unsigned long parent) { return "launcher-test-" + std::to_string(parent) + "-child-"; }

}  // namespace

std::string TempDir::childFolderPrefix() { return childPrefix(ownProcessId()); }

TempDir::TempDir() {
  const unsigned long parent = deathTestParent();
  const std::string prefix = parent != 0 ? childPrefix(parent) : std::string("launcher-test-");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temp folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  if (deathTestParent() != 0) return;
  std::error_code listing;
  // The death tests' children have ended by now: EXPECT_EXIT waits for them.
  const std::string children = childFolderPrefix();
  std::vector<std::filesystem::path> left;
  for (std::filesystem::directory_iterator it(path_.parent_path(), listing), end; !listing && it != end;
       it.increment(listing)) {
    if (it->path().filename().string().rfind(children, 0) == 0) left.push_back(it->path());
  }
  for (const auto& folder : left) std::filesystem::remove_all(folder, ignored);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content) const {
  auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
