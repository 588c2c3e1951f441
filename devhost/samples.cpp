#include "devhost/samples.h"

#include <filesystem>

#include "devhost/module_loader.h"
#include "platform/utf8_path.h"

namespace devhost {

std::string SampleResourceRoot() {
    namespace fs = std::filesystem;
    std::error_code error;
    // Installed: <prefix>/bin/shotrig-play and <prefix>/share/shotrig/resource/animation.
    const fs::path installed = platform::PathFromUtf8(ProgramDirectory()) / ".." / "share" / "shotrig";
    if (fs::is_directory(installed / "resource" / "animation", error)) {
        return platform::Utf8FromPath(installed.lexically_normal());
    }
    // The Windows zip: the tools in tools/, the tracks in the package's resource/animation.
    const fs::path package = platform::PathFromUtf8(ProgramDirectory()) / "..";
    if (fs::is_directory(package / "resource" / "animation", error)) {
        return platform::Utf8FromPath(package.lexically_normal());
    }
    return SHOTRIG_SOURCE_DIR;
}

}  // namespace devhost
