// A thread nobody joins: window refreshes, the download run's workers, ending notices.
#pragma once

#include <functional>

namespace platform {

// Runs `work` on a new thread that is detached from its start. Throws std::system_error when no
// thread can be made, as std::thread does.
void runDetached(std::function<void()> work);

}  // namespace platform
