// Helpers shared by the install integration tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "log/log.h"
#include "support/temp_dir.h"

namespace launcher::testing {

// Sends the shared logger to a file for the life of the object.
class LogCapture {
 public:
  explicit LogCapture(const testing_support::TempDir& dir) : path_((dir.path() / "capture.log").string()) {
    logging::shared();  // so that there is a logger to put back
    previous_ = logging::setShared(logging::NewLogger(path_, nullptr));
  }
  ~LogCapture() { logging::setShared(std::move(previous_)); }
  std::string text() const {
    logging::shared().flush();
    return testing_support::readFile(path_);
  }

 private:
  std::string path_;
  std::unique_ptr<logging::Logger> previous_;
};

}  // namespace launcher::testing
