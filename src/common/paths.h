// Lexical path rules (separators normalised, "." and ".." resolved) for both path
// styles, and the existence query used throughout.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace paths {

using platform::PathStyle;

// The shortest equivalent path: one separator between elements, no "." elements,
// inner ".." resolved, ".." at a root dropped; empty gives ".".
std::string cleanPath(std::string_view path, PathStyle style = platform::nativePathStyle());

// The non-empty elements joined with the separator, then cleaned; all empty gives "".
std::string joinPath(std::string_view a, std::string_view b, PathStyle style = platform::nativePathStyle());

// Everything but the last element, cleaned ("." when there is no separator).
std::string dirPath(std::string_view path, PathStyle style = platform::nativePathStyle());

// The last element, trailing separators ignored ("." for empty).
std::string baseName(std::string_view path, PathStyle style = platform::nativePathStyle());

// The path made absolute against the working folder, then cleaned; unchanged when it already is
// absolute or the working folder cannot be read.
std::string absolutePath(std::string_view path);

// A filesystem path from UTF-8 text on every platform.
std::filesystem::path fsPath(std::string_view utf8);

// true: the entry exists; false without error: it does not; false with the error: anything else.
platform::Result<bool> PathExists(const std::string& path);

// The whole content of the file at `path`; nullopt when it cannot be opened or read (a folder
// included: on Linux it opens, and reading it through the stream buffer would throw).
std::optional<std::string> readFile(std::string_view path);

}  // namespace paths
