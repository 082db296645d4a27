// Child processes that must not outlive the launcher (dialogs), shared by posix_*.cpp.
#pragma once

#include <sys/types.h>

namespace platform::posix {

void trackChild(pid_t pid);
void untrackChild(pid_t pid);
void killTrackedChildren();

}  // namespace platform::posix
