// Renaming files and folders without replacing an existing destination.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Renames `from` to `to` (UTF-8 paths); fails when `to` already exists.
Result<void> renamePath(const std::string& from, const std::string& to);

}  // namespace platform
