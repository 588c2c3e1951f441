// What a program does first so that names are UTF-8 inside it on every platform: its arguments
// taken as UTF-8 (on Windows from the UTF-16 command line, since main's are in the ANSI code
// page and have lost what it cannot hold) and a console that shows UTF-8 text. Paths for the
// system are made from such names by platform/utf8_path.h.
#pragma once

#include <string>
#include <vector>

namespace platform {

class Utf8Arguments {
public:
    // On POSIX the arguments are kept as given: they are the bytes the names have on disk.
    Utf8Arguments(int argc, char** argv);

    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// A Windows console shows the UTF-8 the programs write; pipes and files take the bytes as they are.
void UseUtf8Console();

// A word as the platform's shell reads it back: quoted unless it holds only safe characters
// (single quotes for a POSIX shell; double quotes, which no Windows file name holds, for cmd).
std::string ShellWord(const std::string& word);

}  // namespace platform
