// The rows of played frames as a block of little-endian numbers, for a page that holds a hundred
// thousand of them: the values of the JSON rows without their text, or only the rows that changed.
//
// A block is
//   uint32 H, the length of the head; H bytes of JSON, the head; zeros up to a multiple of 8;
//   float64 frame[n]; float64 time_ms[n]; float32 camera[9n] (eye, target, up);
//   float32 attached[32n] (the two models' matrices), only when the head's "attached" is true;
//   uint8 present[n]: bit 0 the camera, bits 1 and 2 the two attached models;
// every number little-endian. The head is the caller's JSON object with a member "block":
// {"first", "count", "total", "attached"}: the rows [first, first + count) of a set of `total`.
// The floats are the module's own, bit for bit; a value that is not there is written as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/frame_record.h"

namespace rows {

// The rows [first, end) of a set.
struct RowRange {
    size_t first = 0;
    size_t end = 0;
    bool operator==(const RowRange& other) const { return first == other.first && end == other.end; }
};

// The rows of `after` from the first that differs from `before` (bit for bit) to the last; rows
// past the end of `before` differ. Empty (first == end) when `after` holds the same rows.
RowRange ChangedRows(const std::vector<records::FrameRecord>& before,
                     const std::vector<records::FrameRecord>& after);

// The block of rows[range] out of `rows`. `headMembers` is JSON text of an object's members
// without its braces (may be empty), placed in the head before "block".
std::string EncodeRowBlock(const std::string& headMembers, const std::vector<records::FrameRecord>& rows,
                           RowRange range, bool withAttached);

struct DecodedBlock {
    // The head as it was sent, "block" and all.
    std::string head;
    size_t first = 0;
    size_t total = 0;
    bool withAttached = false;
    std::vector<records::FrameRecord> rows;
};

// False with what is wrong with the bytes: short, a head that is not JSON, counts that disagree.
bool DecodeRowBlock(std::string_view bytes, DecodedBlock* block, std::string* error);

}  // namespace rows
