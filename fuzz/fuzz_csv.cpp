// camtrack from-csv on any text: a clean error or keys that survive the round trip exactly.
#include <cstdlib>

#include "tools/formats/track_csv.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CameraKey> keys;
    std::string error;
    // A refusal is fine only if it comes with a message.
    if (!tools::TrackFromCsv(text, &keys, &error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    // The first encoding is the reference: it is decoded, written as CSV, read again and encoded
    // again. Comparing bytes instead of floats makes the match exact.
    const std::string bytes = tools::EncodeTrack(keys);
    const tools::TrackData decoded = tools::DecodeTrack(bytes);
    std::vector<CameraKey> again;
    if (!tools::TrackFromCsv(tools::TrackToCsv(decoded.keys), &again, &error) ||
        tools::EncodeTrack(again) != bytes) {
        std::abort();
    }
    (void)tools::InspectTrack(decoded);
    return 0;
}
