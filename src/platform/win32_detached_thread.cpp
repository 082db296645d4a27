// Made detached through the thread attributes, never by detaching a running std::thread: the
// MinGW thread library gives a thread's record back when a thread that has already ended is
// detached, while that thread's exit callback still reaches the record through its thread-local
// slot. The next new thread takes the record, the callback marks it ended, and the next detach
// gives it back again while its thread runs: two threads then run one body and free it twice.
// A thread created detached gives its record back itself, with the slot cleared, as it ends.
#include <pthread.h>

#include <memory>
#include <system_error>

#include "platform/detached_thread.h"

namespace platform {
namespace {

void* runWork(void* arg) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return nullptr;
}

}  // namespace

void runDetached(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, runWork, owned.get());
  pthread_attr_destroy(&attr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "runDetached");
  owned.release();
}

}  // namespace platform
