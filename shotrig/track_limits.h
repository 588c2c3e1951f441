// How large a track the host plays. It reads a track file's size as a signed 32-bit number, so a
// file of 2 GiB or more reads as negative and loads no keys.
#pragma once

#include <cstdint>

#include "shotrig/camera_key.h"

constexpr uint64_t kLargestPlayableTrackBytes = 0x7FFFFFFFu;
constexpr uint64_t kMostPlayableKeys = kLargestPlayableTrackBytes / kCameraKeySize;

// Why a larger file plays as nothing, in the words of every message that says so.
constexpr char kTrackSizeLimitReason[] =
    "the host reads a track's size as a signed 32-bit number, so a file of 2 GiB or more plays as no keys";
