/*
 * Locks the log first, since nothing runs after the exit call.
 */
#include "common/ending.h"

#include "log/log.h"
#include "platform/process.h"

namespace launcher {

void endProcess(int status) {
  logging::shared().lockForExit();
  platform::exitProcess(status);
}

}  // namespace launcher
