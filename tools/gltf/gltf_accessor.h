// Accessors read for animation: every offset and length checked against the buffer as it really
// is, without overflow; the component types glTF allows for each use read, the others refused by
// name; only finite numbers come out.
#pragma once

#include <tiny_gltf.h>

#include <string>
#include <vector>

#include "tools/gltf/gltf_document.h"

namespace gltf {

enum class AccessorUse { kTimes, kTranslation, kRotation, kScale, kScalar };

// More elements than this in one accessor are refused: a track of 2^20 s at 15 keys a second
// fits, and the numbers read stay within a few hundred megabytes.
constexpr size_t kMostAccessorElements = size_t{1} << 24;

// The accessor's numbers, element by element; normalised integers as glTF maps them to [-1, 1].
bool ReadAccessor(const Document& document, int index, AccessorUse use, std::vector<double>* values,
                  std::string* error);

// "FLOAT (5126)" and the like, for messages.
std::string ComponentTypeName(int componentType);

}  // namespace gltf
