#include "tools/rows.h"

#include <cmath>

#include "tools/float_text.h"

namespace rows {

using records::FrameRecord;
using tools::FloatText;

std::string CsvHeader() {
    return "frame,time_ms,eye_x,eye_y,eye_z,target_x,target_y,target_z,up_x,up_y,up_z";
}

std::string CsvRow(const FrameRecord& frame) {
    std::string row = std::to_string(frame.frame) + "," + std::to_string(frame.timeMs);
    for (int vector = 0; vector < 3; ++vector) {
        const Vector3* value = frame.camera ? &(*frame.camera)[static_cast<size_t>(vector)] : nullptr;
        for (float component : {value ? value->x : 0.0f, value ? value->y : 0.0f, value ? value->z : 0.0f}) {
            row += ",";
            if (value != nullptr) {
                row += FloatText(component);
            }
        }
    }
    return row;
}

namespace {

// JSON has no NaN or infinity; those read back as null.
std::string JsonFloat(float value) { return std::isfinite(value) ? FloatText(value) : "null"; }

std::string JsonVector(const Vector3& value) {
    return "[" + JsonFloat(value.x) + "," + JsonFloat(value.y) + "," + JsonFloat(value.z) + "]";
}

}  // namespace

std::string JsonLine(const FrameRecord& frame, bool withAttached) {
    std::string line = "{\"frame\": " + std::to_string(frame.frame) +
                       ", \"time_ms\": " + std::to_string(frame.timeMs) + ", \"camera\": ";
    if (frame.camera) {
        line += "{\"eye\": " + JsonVector((*frame.camera)[0]) +
                ", \"target\": " + JsonVector((*frame.camera)[1]) +
                ", \"up\": " + JsonVector((*frame.camera)[2]) + "}";
    } else {
        line += "null";
    }
    if (withAttached) {
        line += ", \"attached\": [";
        for (int entry = 0; entry < 2; ++entry) {
            line += entry != 0 ? ", " : "";
            if (!frame.attached[entry]) {
                line += "null";
                continue;
            }
            line += "[";
            for (size_t index = 0; index < 16; ++index) {
                line += (index != 0 ? "," : "") + JsonFloat((*frame.attached[entry])[index]);
            }
            line += "]";
        }
        line += "]";
    }
    return line + "}";
}

}  // namespace rows
