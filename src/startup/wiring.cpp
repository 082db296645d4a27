#include "startup/wiring.h"

#include "install/check_editor.h"
#include "install/disk_rules.h"
#include "install/version_files.h"
#include "unpack/unzip_file.h"

namespace launcher {

void connectLayers() {
  UnpackSteps& unpack = unpackSteps();
  unpack.RenameFileDir = [](const std::string& source, const std::string& destination) {
    RenameFileDir(source, destination);
  };
  unpack.CheckCanUnzip = [](const std::string& archive) { return CheckCanUnzip(archive); };
  unpack.createVersionFlag = [](const std::string& root, const std::string& version) {
    createVersionFlag(root, version);
  };
}

}  // namespace launcher
