// An output that gathers text into blocks before writing them, so that rows written one by one
// cost one system call a block, and a stream of any length takes the memory of one block. The
// first failure is kept with its message and ends the writing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/io/output_file.h"
#include "tools/io/output_set.h"

namespace tools {

class BlockOutput {
public:
    explicit BlockOutput(size_t blockBytes = 64 * 1024) : blockBytes_(blockBytes) {}

    // `path` as OutputFile takes it ("-" is standard output).
    bool Open(const std::string& path) { return own_.Open(path, &error_); }
    // An output of a set, which puts it in place with the others (OutputSet::Commit); Flush, not
    // Commit, ends the writing.
    bool Open(OutputSet& set, const std::string& path) {
        file_ = set.Open(path, &error_);
        return file_ != nullptr;
    }
    bool Add(std::string_view text);
    // Text may also be appended to the block in place, then Added() called after each piece.
    std::string* block() { return &block_; }
    bool Added() { return block_.size() < blockBytes_ || Flush(); }
    bool Flush();
    // Writes what is left and puts the file in place (an output of its own).
    bool Commit() { return Flush() && file_->Commit(&error_); }
    const std::string& error() const { return error_; }

private:
    size_t blockBytes_;
    OutputFile own_;
    OutputFile* file_ = &own_;
    std::string block_;
    std::string error_;
};

}  // namespace tools
