// The development host's allocation ledger: every block tagged with its source site, the
// live ones listed at shutdown, and switches that make allocations fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devhost {

struct LiveBlock {
    const void* address;
    uint32_t size;
    std::string sourceFile;
    int32_t sourceLine;
};

class AllocationLedger {
public:
    AllocationLedger() = default;
    AllocationLedger(const AllocationLedger&) = delete;
    AllocationLedger& operator=(const AllocationLedger&) = delete;
    ~AllocationLedger();

    // A block of at least one byte (also for a request of 0), or null when a switch says fail.
    void* Allocate(uint32_t size, const char* sourceFile, int32_t sourceLine);
    // Returns a block; a pointer the ledger did not hand out is counted as a bad free.
    void Free(void* block);

    // Every later allocation fails while set.
    void SetFailAll(bool fail) { failAll_ = fail; }
    // The allocation with this number (counted from 1 over the ledger's life) fails.
    void FailAllocationNumber(uint64_t number) { failNumber_ = number; }

    uint64_t AllocateCalls() const { return allocateCalls_; }
    uint64_t FreeCalls() const { return freeCalls_; }
    uint64_t BadFrees() const { return badFrees_; }
    size_t LiveCount() const { return live_.size(); }
    std::vector<LiveBlock> LiveBlocks() const;
    // One line per live block: address, size, file:line.
    std::string Report() const;

private:
    std::map<const void*, LiveBlock> live_;
    uint64_t allocateCalls_ = 0;
    uint64_t freeCalls_ = 0;
    uint64_t badFrees_ = 0;
    uint64_t failNumber_ = 0;
    bool failAll_ = false;
};

}  // namespace devhost
