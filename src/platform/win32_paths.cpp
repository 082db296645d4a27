/*
 * Reports Windows as the native path style for this platform.
 */
#include "platform/paths.h"

namespace platform {

PathStyle nativePathStyle() { return PathStyle::Windows; }

}  // namespace platform
