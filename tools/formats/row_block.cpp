/*
 * Packs rows of played frames into one binary block and unpacks them again, column by column
 * rather than row by row. A sender finds the differing rows with ChangedRuns and hands those runs
 * to EncodeRowBlock. DecodeRowBlock reads the JSON head first, because its run list and its
 * "attached" flag decide how long the body must be, and reads the columns after that length has
 * matched. EncodeRowBlock and ReadBlockRows each work out the column offsets, and BodySize adds up
 * the same columns, so a change of layout has to be made in all three.
 */
#include "tools/formats/row_block.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace rows {

using records::FrameRecord;

namespace {

// Floats a row takes in its column: three points of x, y and z here, two matrices of 16 in the
// next.
constexpr size_t kCameraFloats = 9;
constexpr size_t kAttachedFloats = 32;
// Bit 0 of a row's flag byte; the matrices use 2u << entry, which is bits 1 and 2.
constexpr uint8_t kHasCamera = 1;

// Written byte by byte, so the block reads the same whatever the order of this machine's bytes.
void PutWord32(uint32_t word, char* out) {
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
    for (int at = 0; at < 4; ++at) {
        out[at] = static_cast<char>((word >> (8 * at)) & 0xffu);
    }
}
void PutWord64(uint64_t word, char* out) {
    for (int at = 0; at < 8; ++at) {
        out[at] = static_cast<char>((word >> (8 * at)) & 0xffu);
    }
}
uint32_t Word32(const char* in) {
    uint32_t word = 0;
    for (int at = 0; at < 4; ++at) {
        // Through unsigned char first: where char is signed, 0xF0 would widen to 0xFFFFFFF0 and
        // set the bits of the bytes above it.
        word |= static_cast<uint32_t>(static_cast<unsigned char>(in[at])) << (8 * at);
    }
    return word;
}
uint64_t Word64(const char* in) {
    uint64_t word = 0;
    for (int at = 0; at < 8; ++at) {
        word |= static_cast<uint64_t>(static_cast<unsigned char>(in[at])) << (8 * at);
    }
    return word;
}
void PutFloat(float value, char* out) {
    uint32_t word;
    // Copies the bits, not the value, so -0 and the payload of a NaN survive.
    std::memcpy(&word, &value, sizeof(word));
    PutWord32(word, out);
}
float FloatAt(const char* in) {
    const uint32_t word = Word32(in);
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}
void PutDouble(double value, char* out) {
    uint64_t word;
    std::memcpy(&word, &value, sizeof(word));
    PutWord64(word, out);
}
double DoubleAt(const char* in) {
    const uint64_t word = Word64(in);
    double value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// The next multiple of 8, or the size itself when it is one: 13 gives 20 / 8 * 8 = 16, and 16
// stays 16.
size_t Padded(size_t size) { return (size + 7) / 8 * 8; }

// Bytes of the columns together: a row takes 8 + 8 + 36 + 1 = 53, or 181 with its 128 bytes of
// matrices.
size_t BodySize(size_t count, bool withAttached) {
    return count * (8 + 8 + 4 * kCameraFloats + (withAttached ? 4 * kAttachedFloats : 0) + 1);
}

// Compares bits, so 0 and -0 differ while a NaN equals the same NaN; == would report a row with a
// NaN as changed every time.
bool SameFloats(const float* a, const float* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

// Looks at the matrices whatever the block will carry, so a row whose matrices alone moved counts
// as changed even if it is then encoded without them.
bool SameRow(const FrameRecord& a, const FrameRecord& b) {
    if (a.frame != b.frame || a.timeMs != b.timeMs || a.camera.has_value() != b.camera.has_value()) {
        return false;
    }
    if (a.camera) {
        for (size_t part = 0; part < 3; ++part) {
            const records::Point& p = (*a.camera)[part];
            const records::Point& q = (*b.camera)[part];
            const float left[] = {p.x, p.y, p.z};
            const float right[] = {q.x, q.y, q.z};
            if (!SameFloats(left, right, 3)) {
                return false;
            }
        }
    }
    for (size_t entry = 0; entry < 2; ++entry) {
        // Presence is compared first, so the right side is dereferenced only when both have a
        // matrix.
        if (a.attached[entry].has_value() != b.attached[entry].has_value() ||
            (a.attached[entry] && !SameFloats(a.attached[entry]->data(), b.attached[entry]->data(), 16))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Rows cut from the end leave no run: the new length reaches the reader as the head's "total".
std::vector<RowRange> ChangedRuns(const std::vector<FrameRecord>& before,
                                  const std::vector<FrameRecord>& after) {
    std::vector<RowRange> runs;
    for (size_t index = 0; index < after.size(); ++index) {
        if (index < before.size() && SameRow(before[index], after[index])) {
            continue;
        }
        // The last run's end is at most `index`, so the difference cannot wrap. With rows 5 and 20
        // changed, 20 - 6 = 14 is under 16 and gives one run [5, 21); with 5 and 22 the gap is 16
        // and a second run starts.
        if (!runs.empty() && index - runs.back().end < kRunGap) {
            runs.back().end = index + 1;
        } else {
            runs.push_back({index, index + 1});
        }
    }
    return runs;
}

std::string EncodeRowBlock(const std::string& headMembers, const std::vector<FrameRecord>& rows,
                           const std::vector<RowRange>& runs, bool withAttached) {
    nlohmann::json runList = nlohmann::json::array();
    std::vector<const FrameRecord*> sent;
    for (const RowRange& run : runs) {
        // A run is clipped to the rows there are, and one left empty is dropped, since the decoder
        // refuses a run whose first is not below its end.
        const size_t end = std::min(run.end, rows.size());
        if (run.first >= end) {
            continue;
        }
        runList.push_back({run.first, end});
        for (size_t index = run.first; index < end; ++index) {
            sent.push_back(&rows[index]);
        }
    }
    const size_t count = sent.size();
    // The members go in as text, unparsed: "id":7 gives {"id":7,"block":{...}}. They must be valid
    // JSON without a trailing comma, or the decoder cannot read the head.
    const std::string head =
        "{" + headMembers + (headMembers.empty() ? "" : ",") + "\"block\":" +
        nlohmann::json{{"runs", runList}, {"total", rows.size()}, {"attached", withAttached}}.dump() + "}";
    // A head of 41 bytes ends at 45, so the body starts at 48. From a multiple of 8, each column
    // falls on a multiple of its own number's size.
    const size_t bodyAt = Padded(4 + head.size());
    // Filled with zeros up front: the padding and the values a row lacks are then simply skipped
    // below.
    std::string block(bodyAt + BodySize(count, withAttached), '\0');
    char* out = &block[0];
    PutWord32(static_cast<uint32_t>(head.size()), out);
    std::memcpy(out + 4, head.data(), head.size());
    // With two rows and matrices the columns start at 0, 16, 32, 104 and 360 of the body, which
    // ends at 362.
    char* frames = out + bodyAt;
    char* times = frames + 8 * count;
    char* cameras = times + 8 * count;
    char* attached = cameras + 4 * kCameraFloats * count;
    char* present = attached + (withAttached ? 4 * kAttachedFloats * count : 0);
    for (size_t index = 0; index < count; ++index) {
        const FrameRecord& row = *sent[index];
        // A double holds whole numbers exactly up to 2^53.
        PutDouble(static_cast<double>(row.frame), frames + 8 * index);
        PutDouble(static_cast<double>(row.timeMs), times + 8 * index);
        uint8_t flags = 0;
        if (row.camera) {
            flags |= kHasCamera;
            char* at = cameras + 4 * kCameraFloats * index;
            for (const records::Point& point : *row.camera) {
                for (float value : {point.x, point.y, point.z}) {
                    PutFloat(value, at);
                    at += 4;
                }
            }
        }
        for (size_t entry = 0; withAttached && entry < 2; ++entry) {
            if (!row.attached[entry]) {
                continue;
            }
            // A row with a camera and only the second matrix gets 1 | 4 = 5. The flag is what
            // tells an absent value from a real zero.
            flags |= static_cast<uint8_t>(2u << entry);
            char* at = attached + 4 * (kAttachedFloats * index + 16 * entry);
            for (float value : *row.attached[entry]) {
                PutFloat(value, at);
                at += 4;
            }
        }
        present[index] = static_cast<char>(flags);
    }
    return block;
}

namespace {

// The head: its length word and its JSON, which says which runs of rows the body holds. Leaves in
// `headSize` the head's length in bytes and in `count` the rows its runs hold.
bool ReadBlockHead(std::string_view bytes, DecodedBlock* block, size_t* headSize, size_t* count,
                   std::string* error) {
    // The size is tested before the length word is read, and that also keeps the subtraction from
    // wrapping.
    if (bytes.size() < 4 || Word32(bytes.data()) > bytes.size() - 4) {
        *error = "the block is shorter than its head";
        return false;
    }
    *headSize = Word32(bytes.data());
    block->head.assign(bytes.data() + 4, *headSize);
    // Parses without exceptions: bad text gives a discarded value, which is not an object and so
    // fails the next test.
    const nlohmann::json head = nlohmann::json::parse(block->head, nullptr, false);
    if (!head.is_object() || !head.contains("block") || !head["block"].is_object()) {
        *error = "the block's head is not a JSON object with a member \"block\"";
        return false;
    }
    const nlohmann::json& about = head["block"];
    // The parser stores whole numbers from 0 up as unsigned, so -1 and 2.0 are both refused.
    if (!about.contains("total") || !about["total"].is_number_unsigned()) {
        *error = "the block's head: \"total\" is not a count";
        return false;
    }
    if (!about.contains("attached") || !about["attached"].is_boolean()) {
        *error = "the block's head: \"attached\" is not true or false";
        return false;
    }
    block->total = about["total"].get<size_t>();
    block->withAttached = about["attached"].get<bool>();
    block->runs.clear();
    *count = 0;
    const bool listed = about.contains("runs") && about["runs"].is_array();
    // A missing list loops zero times and is refused after the loop; an empty list is a valid
    // block of no rows.
    for (const nlohmann::json& run : listed ? about["runs"] : nlohmann::json::array()) {
        const bool pair =
            run.is_array() && run.size() == 2 && run[0].is_number_unsigned() && run[1].is_number_unsigned();
        const size_t first = pair ? run[0].get<size_t>() : 0, end = pair ? run[1].get<size_t>() : 0;
        const size_t after = block->runs.empty() ? 0 : block->runs.back().end;
        // Runs may touch but not overlap or go back: [0,3],[3,5] passes and [0,3],[2,5] fails. So
        // `count` cannot exceed the total.
        if (!pair || first < after || first >= end || end > block->total) {
            *error = "the block's head: \"runs\" are not runs of rows in order within the set";
            return false;
        }
        block->runs.push_back({first, end});
        *count += end - first;
    }
    if (!listed) {
        *error = "the block's head: \"runs\" are not runs of rows in order within the set";
        return false;
    }
    return true;
}

// The `count` rows of a body whose size has been checked against the head.
void ReadBlockRows(const char* body, size_t count, DecodedBlock* block) {
    const char* frames = body;
    const char* times = frames + 8 * count;
    const char* cameras = times + 8 * count;
    const char* attached = cameras + 4 * kCameraFloats * count;
    const char* present = attached + (block->withAttached ? 4 * kAttachedFloats * count : 0);
    // Starts from empty rows, so a camera or matrix whose bit is clear stays absent.
    block->rows.assign(count, FrameRecord{});
    for (size_t index = 0; index < count; ++index) {
        FrameRecord& row = block->rows[index];
        row.frame = static_cast<uint64_t>(DoubleAt(frames + 8 * index));
        row.timeMs = static_cast<uint64_t>(DoubleAt(times + 8 * index));
        const auto flags = static_cast<uint8_t>(present[index]);
        if (flags & kHasCamera) {
            const char* at = cameras + 4 * kCameraFloats * index;
            std::array<records::Point, 3> camera{};
            for (records::Point& point : camera) {
                point = records::Point{FloatAt(at), FloatAt(at + 4), FloatAt(at + 8)};
                at += 12;
            }
            row.camera = camera;
        }
        // Without the matrix column `attached` points at the flag bytes, so bits 1 and 2 are
        // ignored then.
        for (size_t entry = 0; block->withAttached && entry < 2; ++entry) {
            if (!(flags & (2u << entry))) {
                continue;
            }
            records::Matrix16 matrix{};
            const char* at = attached + 4 * (kAttachedFloats * index + 16 * entry);
            for (float& value : matrix) {
                value = FloatAt(at);
                at += 4;
            }
            row.attached[entry] = matrix;
        }
    }
}

}  // namespace

bool DecodeRowBlock(std::string_view bytes, DecodedBlock* block, std::string* error) {
    size_t headSize = 0;
    size_t count = 0;
    if (!ReadBlockHead(bytes, block, &headSize, &count, error)) {
        return false;
    }
    const size_t bodyAt = Padded(4 + headSize);
    // The first test keeps the subtraction from wrapping. The match is exact, so bytes left over
    // are refused as well as missing ones.
    if (bytes.size() < bodyAt || bytes.size() - bodyAt != BodySize(count, block->withAttached)) {
        *error = "the block's " + std::to_string(bytes.size()) + " bytes do not hold the " +
                 std::to_string(count) + " rows its head says";
        return false;
    }
    ReadBlockRows(bytes.data() + bodyAt, count, block);
    return true;
}

}  // namespace rows
