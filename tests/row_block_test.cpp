// The rows' block: what goes in comes out bit for bit, every value the module may place among
// them; its bytes are the little-endian layout a page reads in place; damaged blocks are refused;
// and the changed runs of two sets of rows are exactly the rows that differ.
#include "tools/formats/row_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/frame_record.h"

namespace {

using records::FrameRecord;
using rows::RowRange;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Compares floats by their bytes, since == would call NaN unequal to itself and -0 equal to 0; the
// copy through memcpy keeps the NaN's payload and sign.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Builds a row whose contents follow from its arguments, so rows with different seeds differ in
// the eye and in each matrix present. Without a camera or a model the optional stays empty. For
// frame 5 and seed 1.5 the time is 165 and the eye (1.5, 2.5, -1.5).
FrameRecord Row(uint64_t frame, float seed, bool camera = true, bool first = false, bool second = false) {
    FrameRecord row;
    row.frame = frame;
    row.timeMs = frame * 33;
    if (camera) {
        row.camera = std::array<records::Point, 3>{records::Point{seed, seed + 1, -seed},
                                                   records::Point{0, 1, 0}, records::Point{0, 1, 0}};
    }
    records::Matrix16 matrix = records::kIdentityMatrix;
    matrix[12] = seed;
    if (first) {
        row.attached[0] = matrix;
    }
    if (second) {
        // The second model's matrix differs from the first at index 13, so for a nonzero seed a
        // swap of the two entries would show.
        matrix[13] = -seed;
        row.attached[1] = matrix;
    }
    return row;
}

// Bit for bit, NaN's own bits included.
void ExpectSameRow(const FrameRecord& actual, const FrameRecord& expected, bool withAttached,
                   const std::string& what) {
    EXPECT_EQ(actual.frame, expected.frame) << what;
    EXPECT_EQ(actual.timeMs, expected.timeMs) << what;
    // The assertion leaves this helper before an empty camera is dereferenced; the caller goes on
    // with its next row.
    ASSERT_EQ(actual.camera.has_value(), expected.camera.has_value()) << what;
    if (actual.camera) {
        for (size_t part = 0; part < 3; ++part) {
            const records::Point& a = (*actual.camera)[part];
            const records::Point& e = (*expected.camera)[part];
            EXPECT_EQ(Bits(a.x), Bits(e.x)) << what << " part " << part;
            EXPECT_EQ(Bits(a.y), Bits(e.y)) << what << " part " << part;
            EXPECT_EQ(Bits(a.z), Bits(e.z)) << what << " part " << part;
        }
    }
    for (size_t entry = 0; entry < 2; ++entry) {
        // A block written without the attached models must read back with none, even where the
        // source row had them.
        ASSERT_EQ(actual.attached[entry].has_value(), withAttached && expected.attached[entry].has_value())
            << what << " attached " << entry;
        if (actual.attached[entry]) {
            for (size_t index = 0; index < 16; ++index) {
                EXPECT_EQ(Bits((*actual.attached[entry])[index]), Bits((*expected.attached[entry])[index]))
                    << what << " attached " << entry << "[" << index << "]";
            }
        }
    }
}

TEST(RowBlock, ReadsBackEveryRowBitForBit) {
    // The row needs a camera and a first model, because the lines below write through both
    // optionals.
    FrameRecord odd = Row(3, 0.1f, true, true, true);
    (*odd.camera)[0] = records::Point{kNaN, -kInfinity, -0.0f};
    (*odd.camera)[1] =
        records::Point{std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::lowest()};
    (*odd.attached[0])[5] = kNaN;
    // Both counts need more than 32 bits. 2^52 + 1 is odd and takes 53 significant bits, the full
    // precision of a float64, so a time rounded to any narrower type would come back changed.
    FrameRecord late = Row(uint64_t{1} << 40, 2.5f);
    late.timeMs = (uint64_t{1} << 52) + 1;
    // The rows mix every camera and model state the decoder must tell apart: both present, only
    // one of them, and neither.
    const std::vector<FrameRecord> all = {
        Row(0, 0.0f), Row(1, 1.0f, false), Row(2, 2.0f, true, true), odd, Row(4, 4.0f, false, false, true),
        late};
    const struct {
        const char* what;
        // Runs are half-open: {2, 5} is rows 2, 3 and 4. An empty list is a valid block with no
        // rows.
        std::vector<RowRange> runs;
        bool withAttached;
    } cases[] = {
        {"every row", {{0, all.size()}}, false},
        {"every row and the attached models", {{0, all.size()}}, true},
        {"from the middle", {{2, 5}}, true},
        {"runs apart", {{0, 1}, {3, 4}, {5, 6}}, true},
        {"the last", {{5, 6}}, false},
        {"none", {}, true},
    };
    for (const auto& c : cases) {
        // The first argument is JSON members without their braces; the encoder puts them in the
        // head beside its own "block" member, and they are read back from there below.
        const std::string bytes = rows::EncodeRowBlock("\"generation\":7", all, c.runs, c.withAttached);
        rows::DecodedBlock block;
        std::string error;
        ASSERT_TRUE(rows::DecodeRowBlock(bytes, &block, &error)) << c.what << ": " << error;
        // Must hold before the loop below indexes both lists of runs with one counter.
        ASSERT_EQ(block.runs.size(), c.runs.size()) << c.what;
        // The total is the size of the whole set, 6 here, however few rows the runs carry.
        EXPECT_EQ(block.total, all.size()) << c.what;
        EXPECT_EQ(block.withAttached, c.withAttached) << c.what;
        EXPECT_EQ(nlohmann::json::parse(block.head)["generation"], 7) << c.what;
        // Decoded rows lie packed while index walks the whole set. For the runs {0,1}, {3,4},
        // {5,6}, decoded rows 0, 1 and 2 are compared with source rows 0, 3 and 5.
        size_t at = 0;
        for (size_t run = 0; run < c.runs.size(); ++run) {
            EXPECT_EQ(block.runs[run], c.runs[run]) << c.what << ", run " << run;
            for (size_t index = c.runs[run].first; index < c.runs[run].end && at < block.rows.size();
                 ++index) {
                ExpectSameRow(block.rows[at++], all[index], c.withAttached,
                              std::string(c.what) + ", row " + std::to_string(index));
            }
        }
        EXPECT_EQ(at, block.rows.size()) << c.what;
    }
}

// The page reads the columns in place: their places and byte order are the block's contract.
TEST(RowBlock, IsTheLittleEndianLayoutThePageReads) {
    const std::vector<FrameRecord> all = {Row(5, 1.5f, true, true), Row(6, 2.0f, false)};
    const std::string bytes = rows::EncodeRowBlock("", all, rows::AllRows(2), true);
    // A plain char may be signed, and a byte of 0x80 or more would then turn negative and spoil
    // the shifts and comparisons.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // The first four bytes are the head's length, lowest byte first. The top byte is widened
    // before its shift, so it cannot reach an int's sign bit.
    const size_t headSize = byte(0) | byte(1) << 8 | byte(2) << 16 | size_t{byte(3)} << 24;
    EXPECT_EQ(nlohmann::json::parse(bytes.substr(4, headSize)),
              nlohmann::json::parse(R"({"block":{"runs":[[0,2]],"total":2,"attached":true}})"));
    // The columns start at the next multiple of 8, as a float64 array read in place needs. A head
    // of 50 bytes ends at 54, and (54 + 7) / 8 * 8 is 56.
    const size_t body = (4 + headSize + 7) / 8 * 8;
    for (size_t at = 4 + headSize; at < body; ++at) {
        EXPECT_EQ(byte(at), 0u) << "padding at " << at;
    }
    // float64 5 is 0x4014000000000000; float32 1.5 is 0x3FC00000, 2.5 0x40200000.
    EXPECT_EQ(byte(body + 7), 0x40u);
    EXPECT_EQ(byte(body + 6), 0x14u);
    // Each column holds all rows before the next begins: two float64 frames take 16 bytes, then
    // two float64 times another 16.
    const size_t times = body + 16, cameras = times + 16;
    EXPECT_EQ(byte(times + 6), 0x64u) << "165 ms";  // 165 = 0x4064A00000000000
    EXPECT_EQ(byte(cameras + 3), 0x3Fu);
    EXPECT_EQ(byte(cameras + 2), 0xC0u);
    EXPECT_EQ(byte(cameras + 7), 0x40u) << "eye y, 2.5";
    // A camera is 9 floats, 36 bytes, and the two matrices are 32 floats, 128 bytes. The second
    // row has neither, yet its room is still there, so a row's place depends only on its index.
    const size_t present = cameras + 2 * 36 + 2 * 128;
    // One presence byte per row closes the block. In it bit 0 stands for the camera and bit 1 for
    // the first model, so the first row has 3 and the second 0.
    ASSERT_EQ(bytes.size(), present + 2);
    EXPECT_EQ(byte(present), 0x3u) << "a camera and the model on \"fall\"";
    EXPECT_EQ(byte(present + 1), 0x0u);
}

TEST(RowBlock, RefusesBytesThatAreNotABlock) {
    const std::string good = rows::EncodeRowBlock("", {Row(0, 1.0f), Row(1, 2.0f)}, rows::AllRows(2), false);
    // The same rows under a head that says other runs.
    const auto withRuns = [&](const std::string& runs) {
        const std::string head = R"({"block":{"runs":)" + runs + R"(,"total":2,"attached":false}})";
        std::string bytes(4, '\0');
        // Writes the length by hand in the encoder's byte order, so that only the runs in the head
        // are wrong.
        for (size_t at = 0; at < 4; ++at) {
            bytes[at] = static_cast<char>((head.size() >> (8 * at)) & 0xffu);
        }
        bytes += head;
        bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
        // Reading one length byte is enough only while the good block's head stays under 256
        // bytes.
        const size_t goodHead = static_cast<unsigned char>(good[0]);
        // Drops the good block's head and padding and keeps its columns, which still hold two
        // rows.
        return bytes + good.substr((4 + goodHead + 7) / 8 * 8);
    };
    const struct {
        const char* what;
        // Bytes with embedded zeros are built with an explicit length, since a plain literal would
        // end at its first zero.
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty", "", "shorter than its head"},
        {"a head longer than the bytes", std::string("\xff\0\0\0{}", 6), "shorter than its head"},
        {"a head that is not JSON", std::string("\x02\0\0\0{x", 6), "not a JSON object"},
        {"a head without its block", std::string("\x02\0\0\0{}", 6), "not a JSON object"},
        {"a row cut short", good.substr(0, good.size() - 1), "do not hold the 2 rows"},
        {"more rows said than sent", withRuns("[[0,1],[1,3]]"), "not runs of rows in order within the set"},
        {"fewer rows said than sent", withRuns("[[1,2]]"), "do not hold the 1 rows"},
        {"runs out of order", withRuns("[[1,2],[0,1]]"), "not runs of rows in order"},
        {"an empty run", withRuns("[[1,1],[0,2]]"), "not runs of rows in order"},
        {"a run that is not two counts", withRuns("[[0,1,2]]"), "not runs of rows in order"},
        {"no runs", withRuns("{}"), "not runs of rows in order"},
    };
    for (const auto& c : cases) {
        rows::DecodedBlock block;
        std::string error;
        EXPECT_FALSE(rows::DecodeRowBlock(c.bytes, &block, &error)) << c.what;
        // The reason is checked too, so a block refused by a different check than the one its case
        // aims at fails the test.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ChangedRuns, AreTheRunsOfRowsThatDiffer) {
    std::vector<FrameRecord> before;
    for (uint64_t frame = 0; frame < 100; ++frame) {
        before.push_back(Row(frame, static_cast<float>(frame), true, true));
    }
    // Changes one float of each named row. The up vector's x is 0 in every row of the set, so 0.5
    // always differs; each index must be below 100.
    const auto with = [&](std::initializer_list<size_t> changed) {
        std::vector<FrameRecord> after = before;
        for (size_t index : changed) {
            (*after[index].camera)[2].x = 0.5f;
        }
        return after;
    };
    std::vector<FrameRecord> lostCamera = before;
    lostCamera[4].camera.reset();
    // Far below any sensible tolerance, yet it must count as a change from 0.
    std::vector<FrameRecord> movedModel = before;
    (*movedModel[6].attached[0])[14] = 1e-30f;
    // Equal under ==, so this case holds only if rows are compared by their bits.
    std::vector<FrameRecord> negativeZero = before;
    (*negativeZero[0].camera)[1].x = -0.0f;
    std::vector<FrameRecord> longer = before;
    longer.push_back(Row(100, 100.0f));
    // Rows that are gone make no run; only the 70 that remain are compared.
    std::vector<FrameRecord> shorter(before.begin(), before.begin() + 70);
    // Fewer than this many unchanged rows between two changes are swallowed into one run. With a
    // gap of 4, changes at 10 and 14 give {10, 15}, while 10 and 15 give {10, 11} and {15, 16}.
    // The "far apart" case has 36 unchanged rows between 3 and 40, so it needs a gap of at most
    // 36.
    const size_t gap = rows::kRunGap;
    const struct {
        const char* what;
        std::vector<FrameRecord> after;
        std::vector<RowRange> runs;
    } cases[] = {
        {"the same rows", before, {}},
        {"the first row", with({0}), {{0, 1}}},
        {"the last row", with({99}), {{99, 100}}},
        {"rows far apart", with({3, 40, 41, 90}), {{3, 4}, {40, 42}, {90, 91}}},
        {"rows fewer than the gap apart", with({10, 10 + gap}), {{10, 11 + gap}}},
        {"rows the gap apart", with({10, 11 + gap}), {{10, 11}, {11 + gap, 12 + gap}}},
        {"a camera gone", lostCamera, {{4, 5}}},
        {"an attached model moved", movedModel, {{6, 7}}},
        {"-0 for 0", negativeZero, {{0, 1}}},
        {"a row more", longer, {{100, 101}}},
        {"rows fewer", shorter, {}},
    };
    for (const auto& c : cases) {
        const std::vector<RowRange> runs = rows::ChangedRuns(before, c.after);
        // Stops the test on a wrong count, before the loop reads past the shorter list.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (size_t run = 0; run < runs.size(); ++run) {
            EXPECT_EQ(runs[run].first, c.runs[run].first) << c.what << ", run " << run;
            EXPECT_EQ(runs[run].end, c.runs[run].end) << c.what << ", run " << run;
        }
    }
}

}  // namespace
