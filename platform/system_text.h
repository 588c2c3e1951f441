// Inside the platform layer: the system's own words for a Windows error code, as UTF-8.
#pragma once

#include <string>

namespace platform {

#ifdef _WIN32
// Wide, so that a system text in any language arrives as UTF-8; without its line end and full stop.
std::string WindowsErrorText(unsigned long code);
#endif

}  // namespace platform
