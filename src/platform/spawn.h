// Starting another program without a console window and without waiting for it.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Starts `program` in the current working folder and environment. `args` is the argument list
// the program sees, its own name first. Fails when the program cannot be started at all.
Result<void> startDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
