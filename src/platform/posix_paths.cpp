/*
 * Reports the Posix path style as this platform's native one.
 */
#include "platform/paths.h"

namespace platform {

PathStyle nativePathStyle() { return PathStyle::Posix; }

}  // namespace platform
