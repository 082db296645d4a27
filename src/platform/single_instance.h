// One running copy per executable path (a named, logon-local mutex).
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Opaque; stays alive for the life of the process once created.
struct InstanceHandle;

// Creates the named mutex `name` ("Local\" + 32 hex digits). Fails when it
// cannot be created or when it already existed (another copy holds it).
Result<InstanceHandle*> createInstanceMutex(const std::string& name);

}  // namespace platform
