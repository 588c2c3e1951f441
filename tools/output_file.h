// Output files are written beside their final name and renamed into place, so a reader never
// sees half a file and a failed write leaves the old one.
#pragma once

#include <string>

namespace tools {

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error);

}  // namespace tools
