/*
 * Text gathers in a block that is written once it reaches the block size, or on Flush.
 */
#include "tools/io/block_output.h"

namespace tools {

bool BlockOutput::Add(std::string_view text) {
    block_.append(text.data(), text.size());
    return block_.size() < blockBytes_ || Flush();
}

bool BlockOutput::Flush() {
    const bool written = block_.empty() || file_->Write(block_, &error_);
    block_.clear();
    return written;
}

}  // namespace tools
