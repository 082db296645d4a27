// The repair before an installed version starts: every file the version's kept block map lists is
// looked at (presence and size: one stat a file), or on demand read whole (CRC-32), and a file found
// wrong is fetched back by its block alone. A security scanner's quarantine or a disk error then costs
// the player a block, not the package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/check_editor.h"
#include "unpack/block_map.h"

namespace launcher {

// How closely the installed files are looked at.
enum class InstallCheck {
  Presence,  // present with the listed size
  Content,   // and with the listed CRC-32
};

// The indices of `map`'s files that are not in place below `root` (absent, not a file, of another
// size; with `Content`, of another CRC-32 too). `map` paths are checked to lie inside the root.
std::vector<std::size_t> filesNotInPlace(const std::string& root, const BlockMap& map, InstallCheck how);

enum class StartRepair {
  Sound,         // nothing was missing (or nothing could be looked at: no verified version)
  Repaired,      // the files found wrong were fetched back by their blocks
  NeedsPackage,  // files are wrong and no block map (or no fetch) can bring them back
};

// Looks at the installed version of `message.DestRootPath` before it starts and repairs what is wrong
// by blocks. The archive is the one `message` lists, which must be the installed version's (the
// map's archive SHA-1 says so); when it is not, or the map is missing, files found missing make it
// answer NeedsPackage. `how`: Content for the repair the player asks for.
StartRepair RepairBeforeStart(const JudgeUpdateMessage& message, InstallCheck how);

}  // namespace launcher
