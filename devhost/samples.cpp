#include "devhost/samples.h"

#include <filesystem>

#include "devhost/module_loader.h"

namespace devhost {

std::string SampleResourceRoot() {
    namespace fs = std::filesystem;
    std::error_code error;
    // Installed: <prefix>/bin/shotrig-play and <prefix>/share/shotrig/resource/animation.
    const fs::path installed = fs::path(ProgramDirectory()) / ".." / "share" / "shotrig";
    if (fs::is_directory(installed / "resource" / "animation", error)) {
        return installed.lexically_normal().string();
    }
    // The Windows zip: the tools in tools/, the tracks in the package's resource/animation.
    const fs::path package = fs::path(ProgramDirectory()) / "..";
    if (fs::is_directory(package / "resource" / "animation", error)) {
        return package.lexically_normal().string();
    }
    return SHOTRIG_SOURCE_DIR;
}

}  // namespace devhost
