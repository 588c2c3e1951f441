// An output that gathers text into blocks before writing them, so that rows written one by one
// cost one system call a block, and a stream of any length takes the memory of one block. The
// first failure is kept with its message and ends the writing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/output_file.h"

namespace tools {

class BlockOutput {
public:
    explicit BlockOutput(size_t blockBytes = 64 * 1024) : blockBytes_(blockBytes) {}

    // `path` as OutputFile takes it ("-" is standard output).
    bool Open(const std::string& path) { return file_.Open(path, &error_); }
    bool Add(std::string_view text);
    bool Flush();
    // Writes what is left and puts the file in place.
    bool Commit() { return Flush() && file_.Commit(&error_); }
    const std::string& error() const { return error_; }

private:
    size_t blockBytes_;
    OutputFile file_;
    std::string block_;
    std::string error_;
};

}  // namespace tools
