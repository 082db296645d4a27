// "Held" lock files: a running program keeps its lock file held; a stale one can be removed.
#pragma once

#include <string>

namespace platform {

enum class LockFileState {
  Deleted,  // nobody held it; the file is gone
  Held,     // a running program holds it (or it could not be deleted)
};

// Deletes the lock file at `path` unless a running program holds it.
LockFileState deleteLockFileUnlessHeld(const std::string& path);

}  // namespace platform
