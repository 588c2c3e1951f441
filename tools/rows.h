// The rows of played frames: CSV or JSON Lines, numbers that read back as the same floats.
// shotrig-play writes them and the preview page carries them, through these functions alone.
#pragma once

#include <string>

#include "records/frame_record.h"

namespace rows {

std::string CsvHeader();
std::string CsvRow(const records::FrameRecord& frame);
std::string JsonLine(const records::FrameRecord& frame, bool withAttached);

}  // namespace rows
