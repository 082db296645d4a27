/*
 * Moves the work into a new thread, then detaches it at once.
 */
#include "platform/detached_thread.h"

#include <thread>

namespace platform {

void runDetached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace platform
