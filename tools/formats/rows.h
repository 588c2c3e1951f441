// The rows of played frames: CSV or JSON Lines, numbers that read back as the same floats.
// shotrig-play writes them and the preview page carries them, through these functions alone.
#pragma once

#include <string>

#include "records/frame_record.h"

namespace rows {

std::string CsvHeader();
// One row, without its line end; empty camera fields when no camera was set.
std::string CsvRow(const records::FrameRecord& frame);
// One line of JSON Lines, without its line end; "attached" only `withAttached`.
std::string JsonLine(const records::FrameRecord& frame, bool withAttached);
// A matrix as the rows write it: 16 numbers in row order, null for those not finite.
std::string JsonMatrix(const records::Matrix16& matrix);

// The same rows appended to `out`, without a line end: a long run reuses one buffer.
void AppendCsvRow(const records::FrameRecord& frame, std::string* out);
void AppendJsonLine(const records::FrameRecord& frame, bool withAttached, std::string* out);

}  // namespace rows
