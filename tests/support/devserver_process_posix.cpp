/*
 * Runs the given program as a ChildProcess and answers each later question from that child, so the
 * folder passed to the constructor goes unused here.
 */
#include "support/devserver_process.h"

#include "support/child_process.h"

namespace testing_support {

DevserverProcess::DevserverProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path&) {
  ChildOptions options;
  options.args = {program};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.args.push_back("--exit-with-parent");  // no stray server after a test
  child_ = std::make_unique<ChildProcess>(options);
}

DevserverProcess::~DevserverProcess() = default;

bool DevserverProcess::running() { return child_->running(); }
std::string DevserverProcess::out() const { return child_->out(); }
std::string DevserverProcess::err() const { return child_->err(); }

// Test and server see the same file system here, so the path needs no translation.
std::string devserverPath(const std::filesystem::path& path) { return path.string(); }

std::string tlsHostName() { return "127.0.0.1"; }

}  // namespace testing_support
