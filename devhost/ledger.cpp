/*
 * Hands out malloc blocks and keeps a map from each live address to its size and source site.
 * Allocate adds an entry and Free removes it, so what remains in the map at shutdown is what was
 * not returned.
 */
#include "devhost/ledger.h"

#include <cstdlib>
#include <sstream>

namespace devhost {

AllocationLedger::~AllocationLedger() {
    // Blocks still live belong to nobody now; give the memory back, the report has them.
    for (auto& entry : live_) {
        std::free(const_cast<void*>(entry.first));
    }
}

void* AllocationLedger::Allocate(uint32_t size, const char* sourceFile, int32_t sourceLine) {
    ++allocateCalls_;
    // The count is raised before this test, so the first call is number 1 and the default
    // failNumber_ of 0 matches none.
    if (failAll_ || allocateCalls_ == failNumber_) {
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return nullptr;
    }
    live_[block] = LiveBlock{block, size, sourceFile != nullptr ? sourceFile : "?", sourceLine};
    return block;
}

void AllocationLedger::Free(void* block) {
    ++freeCalls_;
    if (block == nullptr) {
        return;
    }
    auto found = live_.find(block);
    // A second Free of the same block also ends here, its entry being gone, and never reaches
    // std::free.
    if (found == live_.end()) {
        ++badFrees_;
        return;
    }
    live_.erase(found);
    std::free(block);
}

std::vector<LiveBlock> AllocationLedger::LiveBlocks() const {
    std::vector<LiveBlock> blocks;
    blocks.reserve(live_.size());
    for (const auto& entry : live_) {
        blocks.push_back(entry.second);
    }
    return blocks;
}

std::string AllocationLedger::Report() const {
    std::ostringstream out;
    for (const auto& entry : live_) {
        out << "live block " << entry.first << ": " << entry.second.size << " bytes from "
            << entry.second.sourceFile << ":" << entry.second.sourceLine << "\n";
    }
    return out.str();
}

}  // namespace devhost
