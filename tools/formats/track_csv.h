// Tracks as CSV with the header x,y,z,ax,ay,az, one key a line.
// Every float is written so that it reads back bit for bit: NaN as nan:0x followed by its eight
// hex digits (the sign bit included), infinities as inf and -inf.
// One value is read by ParseCsvFloat, which takes inf, INF, infinity in any case; nan and -nan
// (the quiet NaN of that sign); a leading minus on nan:0x... sets the sign bit. A track is read
// by TrackFromCsv, which accepts a UTF-8 byte-order mark, Windows line ends, blank lines and
// spaces round values, and refuses, naming the line and the column, a value that is not zero
// but would round to zero or that would round to infinity (a track keeps no number it was not
// given), and NaN and the infinities, since the rig loads no key of a track that holds one.
#pragma once

#include <string>
#include <vector>

#include "rules/camera_key.h"

namespace tools {

std::string TrackToCsv(const std::vector<CameraKey>& keys);
std::string CsvHeader();
std::string CsvRow(const CameraKey& key);
// Errors name the line and the column.
bool TrackFromCsv(const std::string& text, std::vector<CameraKey>* keys, std::string* error);
std::string FloatForCsv(float value);
// One value as the reader takes it; false when it is refused.
bool ParseCsvFloat(const std::string& text, float* value);

}  // namespace tools
