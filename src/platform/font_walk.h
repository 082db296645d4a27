// Shared by both platforms' font listings: the recursive, lexically ordered walk.
#pragma once

#include <string>
#include <vector>

namespace platform::detail {

void appendFontFiles(const std::string& folder, std::vector<std::string>& out);

}  // namespace platform::detail
