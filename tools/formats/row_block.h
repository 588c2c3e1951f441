// The rows of played frames as a block of little-endian numbers, for a page that holds a hundred
// thousand of them: the values of the JSON rows without their text, or only the rows that changed.
//
// A block is
//   uint32 H, the length of the head; H bytes of JSON, the head; zeros up to a multiple of 8;
//   float64 frame[n]; float64 time_ms[n]; float32 camera[9n] (eye, target, up);
//   float32 attached[32n] (the two models' matrices), only when the head's "attached" is true;
//   uint8 present[n]: bit 0 the camera, bits 1 and 2 the two attached models;
// every number little-endian. The head is the caller's JSON object with a member "block":
// {"runs": [[first, end], ...], "total", "attached"}: the rows of those runs, in order, out of a
// set of `total` (n is the runs' length together). The floats are the module's own, bit for bit;
// a value that is not there is written as 0.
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

// The one run of a set of `count` rows.
inline std::vector<RowRange> AllRows(size_t count) { return {RowRange{0, count}}; }

// Runs of rows closer than this are sent as one: a row or two more costs less than a run.
constexpr size_t kRunGap = 16;

// The runs of rows of `after` that differ from `before` (bit for bit), in order, runs fewer than
// kRunGap rows apart joined; rows past the end of `before` differ. None when `after` holds the
// same rows.
std::vector<RowRange> ChangedRuns(const std::vector<records::FrameRecord>& before,
                                  const std::vector<records::FrameRecord>& after);

// The block of the rows of `runs` (in order, apart, within `rows`) out of `rows`. `headMembers`
// is JSON text of an object's members without its braces (may be empty), placed in the head
// before "block".
std::string EncodeRowBlock(const std::string& headMembers, const std::vector<records::FrameRecord>& rows,
                           const std::vector<RowRange>& runs, bool withAttached);

struct DecodedBlock {
    // The head as it was sent, "block" and all.
    std::string head;
    std::vector<RowRange> runs;
    size_t total = 0;
    bool withAttached = false;
    // The rows of the runs, one after another.
    std::vector<records::FrameRecord> rows;
};

// False with what is wrong with the bytes: short, a head that is not JSON, runs out of order or
// past the set's end, counts that disagree.
bool DecodeRowBlock(std::string_view bytes, DecodedBlock* block, std::string* error);

}  // namespace rows
