/*
 * Formats one frame at a time as text, without a line break at the end. CsvRow follows the column
 * order of CsvHeader, and JsonLine builds its object by hand, passing points and matrices to the
 * helpers that append to the same string. A frame without a camera still gives a row in both
 * formats.
 */
#include "tools/rows.h"

#include "tools/float_text.h"

namespace rows {

namespace {

using records::FrameRecord;
using tools::AppendFloatText;
using tools::AppendJsonFloatText;

void AppendJsonPoint(const records::Point& point, std::string* text) {
    *text += '[';
    AppendJsonFloatText(point.x, text);
    *text += ',';
    AppendJsonFloatText(point.y, text);
    *text += ',';
    AppendJsonFloatText(point.z, text);
    *text += ']';
}

void AppendJsonMatrix(const records::Matrix16& matrix, std::string* text) {
    *text += '[';
    for (size_t index = 0; index < matrix.size(); ++index) {
        if (index != 0) {
            *text += ',';
        }
        AppendJsonFloatText(matrix[index], text);
    }
    *text += ']';
}

}  // namespace

std::string CsvHeader() {
    return "frame,time_ms,eye_x,eye_y,eye_z,target_x,target_y,target_z,up_x,up_y,up_z";
}

// The camera's points stand as eye, target, up, which is the header's order; a change to one needs
// the same change to the other.
std::string CsvRow(const FrameRecord& frame) {
    std::string row = std::to_string(frame.frame) + "," + std::to_string(frame.timeMs);
    if (!frame.camera) {
        // Nine empty fields keep the row at the header's eleven columns.
        return row + ",,,,,,,,,";
    }
    for (const records::Point& point : *frame.camera) {
        for (const float component : {point.x, point.y, point.z}) {
            row += ',';
            AppendFloatText(component, &row);
        }
    }
    return row;
}

std::string JsonLine(const FrameRecord& frame, bool withAttached) {
    std::string line = "{\"frame\": " + std::to_string(frame.frame) +
                       ", \"time_ms\": " + std::to_string(frame.timeMs) + ", \"camera\": ";
    if (frame.camera) {
        line += "{\"eye\": ";
        AppendJsonPoint((*frame.camera)[0], &line);
        line += ", \"target\": ";
        AppendJsonPoint((*frame.camera)[1], &line);
        line += ", \"up\": ";
        AppendJsonPoint((*frame.camera)[2], &line);
        line += '}';
    } else {
        line += "null";
    }
    // Without the flag the key is left out altogether, even when the frame holds matrices.
    if (withAttached) {
        line += ", \"attached\": [";
        // Both places are written, with null for a missing model, so an entry's position still
        // tells which model it is.
        for (size_t entry = 0; entry < 2; ++entry) {
            line += entry != 0 ? ", " : "";
            if (frame.attached[entry]) {
                AppendJsonMatrix(*frame.attached[entry], &line);
            } else {
                line += "null";
            }
        }
        line += ']';
    }
    return line + "}";
}

std::string JsonMatrix(const records::Matrix16& matrix) {
    std::string text;
    AppendJsonMatrix(matrix, &text);
    return text;
}

}  // namespace rows
