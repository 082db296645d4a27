/*
 * Names a mutex after the executable's path, so copies in different folders can run side by side
 * within one Windows session.
 */
#include "startup/single_instance.h"

#include "common/hash.h"
#include "platform/process.h"

namespace launcher {

std::string singletonName(const std::string& executablePath) {
  return "Local\\" + hash::md5Hex(executablePath);
}

platform::Result<platform::InstanceHandle*> checkSingleton() {
  auto path = platform::executablePath();
  if (!path) return platform::Error{path.error()};
  return platform::createInstanceMutex(singletonName(path.value()));
}

}  // namespace launcher
