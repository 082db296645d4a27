// One running copy per executable path.
#pragma once

#include <string>

#include "platform/result.h"
#include "platform/single_instance.h"

namespace launcher {

// "Local\" followed by the 32 lower-case hex digits of the MD5 of the path's UTF-8 bytes.
std::string singletonName(const std::string& executablePath);

// Creates the mutex of the running executable; an error when the path can't be
// read, the mutex can't be made, or another copy already holds it.
platform::Result<platform::InstanceHandle*> checkSingleton();

}  // namespace launcher
