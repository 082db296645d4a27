// Holding a lock file the way a running game does, so that checks for a "held" lock see it.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

struct HeldLockFile;

// Creates (or opens) the file at `path` and holds it: Windows keeps it open without
// delete sharing; Linux takes an exclusive flock. The folders must exist.
Result<HeldLockFile*> holdLockFile(const std::string& path);

// Stops holding the file and deletes it.
void releaseLockFile(HeldLockFile* lock);

}  // namespace platform
