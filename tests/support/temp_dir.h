// A fresh folder under the system temp folder, removed with its contents at the end of the test.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `content` to `relative` (folders created) and returns the full path.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;

  // How the folders of this process's death-test children begin (they rerun the test in a new process
  // and end without destructors; this process removes their folders with its own).
  static std::string childFolderPrefix();

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

}  // namespace testing_support
