/*
 * Writes one played frame as a CSV row or a JSON line. The Append functions build the text in a
 * stack buffer, each Put helper returning the position after what it wrote, and then append it to
 * the caller's string in one go; CsvRow and JsonLine wrap them for a single row. Nothing checks
 * the space left while writing, so kMostRow has to cover the longest row of either form.
 */
#include "tools/formats/rows.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tools/text/float_text.h"

namespace rows {

using records::FrameRecord;

namespace {

// A row is written into a buffer on the stack, sized for the longest one, and appended once.
constexpr size_t kWholeNumberCapacity = 20;
// Three numbers, two commas and two brackets.
constexpr size_t kVectorCapacity = 3 * tools::kFloatTextCapacity + 4;
// Sixteen numbers need 15 commas and two brackets, 17 characters of the 18.
constexpr size_t kMatrixCapacity = 16 * tools::kFloatTextCapacity + 18;
// The 128 is for the fixed text: the names and punctuation of a full JSON line come to 83
// characters. A new field needs its size added here.
constexpr size_t kMostRow = 2 * kWholeNumberCapacity + 3 * kVectorCapacity + 2 * kMatrixCapacity + 128;

// Text without its terminating zero.
template <size_t size>
char* Put(char* out, const char (&text)[size]) {
    std::memcpy(out, text, size - 1);
    return out + size - 1;
}

// The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion cannot
// run out of room.
char* PutWhole(char* out, uint64_t value) {
    return std::to_chars(out, out + kWholeNumberCapacity, value).ptr;
}

// JSON has no NaN or infinity; those read back as null.
char* PutJsonFloat(char* out, float value) {
    return std::isfinite(value) ? tools::WriteFloatText(out, value) : Put(out, "null");
}

char* PutJsonVector(char* out, const records::Point& value) {
    *out++ = '[';
    out = PutJsonFloat(out, value.x);
    *out++ = ',';
    out = PutJsonFloat(out, value.y);
    *out++ = ',';
    out = PutJsonFloat(out, value.z);
    *out++ = ']';
    return out;
}

}  // namespace

std::string CsvHeader() {
    return "frame,time_ms,eye_x,eye_y,eye_z,target_x,target_y,target_z,up_x,up_y,up_z";
}

// Gives 11 fields with or without a camera, to match CsvHeader. Numbers go to WriteFloatText
// directly, without the null that JSON lines use for values not finite.
void AppendCsvRow(const FrameRecord& frame, std::string* out) {
    char row[kMostRow];
    char* end = PutWhole(row, frame.frame);
    *end++ = ',';
    end = PutWhole(end, frame.timeMs);
    if (frame.camera) {
        for (const records::Point& value : *frame.camera) {
            for (float component : {value.x, value.y, value.z}) {
                *end++ = ',';
                end = tools::WriteFloatText(end, component);
            }
        }
    } else {
        // Nine commas, as many as the loop above writes before its nine numbers, so the row keeps
        // its columns.
        end = Put(end, ",,,,,,,,,");
    }
    out->append(row, static_cast<size_t>(end - row));
}

void AppendJsonLine(const FrameRecord& frame, bool withAttached, std::string* out) {
    char line[kMostRow];
    char* end = Put(line, "{\"frame\": ");
    end = PutWhole(end, frame.frame);
    end = Put(end, ", \"time_ms\": ");
    end = PutWhole(end, frame.timeMs);
    end = Put(end, ", \"camera\": ");
    if (frame.camera) {
        end = Put(end, "{\"eye\": ");
        end = PutJsonVector(end, (*frame.camera)[0]);
        end = Put(end, ", \"target\": ");
        end = PutJsonVector(end, (*frame.camera)[1]);
        end = Put(end, ", \"up\": ");
        end = PutJsonVector(end, (*frame.camera)[2]);
        *end++ = '}';
    } else {
        end = Put(end, "null");
    }
    if (withAttached) {
        end = Put(end, ", \"attached\": [");
        for (size_t entry = 0; entry < 2; ++entry) {
            if (entry != 0) {
                end = Put(end, ", ");
            }
            // An absent matrix still takes its place as null, so the position in the array tells
            // which of the two it is.
            if (!frame.attached[entry]) {
                end = Put(end, "null");
                continue;
            }
            *end++ = '[';
            for (size_t index = 0; index < 16; ++index) {
                if (index != 0) {
                    *end++ = ',';
                }
                end = PutJsonFloat(end, (*frame.attached[entry])[index]);
            }
            *end++ = ']';
        }
        *end++ = ']';
    }
    *end++ = '}';
    out->append(line, static_cast<size_t>(end - line));
}

std::string CsvRow(const FrameRecord& frame) {
    std::string row;
    AppendCsvRow(frame, &row);
    return row;
}

std::string JsonLine(const FrameRecord& frame, bool withAttached) {
    std::string line;
    AppendJsonLine(frame, withAttached, &line);
    return line;
}

// Appends to a growing string instead of a fixed buffer, with the same brackets, bare commas and
// nulls as the matrices in AppendJsonLine.
std::string JsonMatrix(const records::Matrix16& matrix) {
    std::string text = "[";
    for (size_t index = 0; index < matrix.size(); ++index) {
        if (index != 0) {
            text += ',';
        }
        tools::AppendJsonFloatText(matrix[index], &text);
    }
    return text + "]";
}

}  // namespace rows
