// Shared libraries loaded by path (dlopen on POSIX, LoadLibrary on Windows) and the folder of the
// running program, where a program finds the libraries built beside it.
#pragma once

#include <string>
#include <vector>

namespace platform {

using LibraryFunction = void (*)();

// The library at `path`, loaded with all its symbols bound now; null with `error` naming the path
// and the system's reason.
void* LoadSharedLibrary(const std::string& path, std::string* error);
// The exported function `name`, or null.
LibraryFunction FindFunction(void* library, const char* name);
void UnloadSharedLibrary(void* library);

// ".dll" or ".so".
const char* SharedLibrarySuffix();
// Where an installed program finds its libraries, relative to its own folder ("/../lib/"); none
// on Windows, where they stand beside it.
std::vector<std::string> InstalledLibraryFolders();

// The folder of the running program, in UTF-8.
std::string ProgramDirectory();

}  // namespace platform
