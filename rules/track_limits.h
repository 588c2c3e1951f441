// How large a track the host plays. It reads a track file's size as a signed 32-bit number, so a
// file of 2 GiB or more reads as negative and loads no keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules/camera_key.h"

constexpr uint64_t kLargestPlayableTrackBytes = 0x7FFFFFFFu;
constexpr uint64_t kMostPlayableKeys = kLargestPlayableTrackBytes / kCameraKeySize;

// Why a larger file plays as nothing, in the words of every message that says so.
constexpr char kTrackSizeLimitReason[] =
    "the host reads a track's size as a signed 32-bit number, so a file of 2 GiB or more plays as no keys";

// A track with NaN or an infinity in any float of its keys plays nothing: such a key would place
// the camera at NaN or trap where the host has unmasked the FPU's exceptions. Told from the bits,
// since a comparison or a load onto the x87 stack could itself trap. `bytes` holds `floatCount`
// little-endian floats, in any alignment.
bool HoldsNonFinite(const void* bytes, size_t floatCount);
