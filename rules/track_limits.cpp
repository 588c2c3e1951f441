/*
 * Scans floats by their bits and stops at the first whose exponent bits are all set, the mark of
 * both infinity and NaN.
 */
#include "rules/track_limits.h"

#include <cstring>

bool HoldsNonFinite(const void* bytes, size_t floatCount) {
    constexpr uint32_t kExponentBits = 0x7F800000u;
    const unsigned char* floats = static_cast<const unsigned char*>(bytes);
    for (size_t index = 0; index < floatCount; ++index) {
        uint32_t bits = 0;
        // Copying the bytes allows any alignment.
        std::memcpy(&bits, floats + index * sizeof(float), sizeof(bits));
        if ((bits & kExponentBits) == kExponentBits) {
            return true;
        }
    }
    return false;
}
