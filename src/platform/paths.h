// The platform's path style.
#pragma once

namespace platform {

enum class PathStyle { Posix, Windows };

PathStyle nativePathStyle();

}  // namespace platform
