// The GLB container (a 12-byte header, a JSON chunk, an optional BIN chunk, then chunks of other
// types), checked against the bytes the file really holds before a glTF reader sees it, and
// framed for writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gltf {

constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kGlbBinChunk = 0x004E4942;   // "BIN\0"
constexpr size_t kGlbHeaderBytes = 12;
constexpr size_t kGlbChunkHeaderBytes = 8;

struct GlbParts {
    std::string_view json;
    // Empty when the file has no BIN chunk.
    std::string_view bin;
    bool hasBin = false;
};

// Whether the bytes start as a GLB does.
bool LooksLikeGlb(std::string_view bytes);

// Checks the version (2), the header's length against the real size, every chunk's length
// against what is left, 4-byte padding, the first chunk being JSON and a BIN chunk coming only
// second. False with an error naming the byte where the container goes wrong.
bool SplitGlb(std::string_view bytes, GlbParts* parts, std::string* error);

// A GLB of exactly these chunks, for a reader that takes one block of bytes.
std::string JoinGlb(std::string_view json, std::string_view bin, bool hasBin);

// The header and the JSON chunk's header of a GLB whose JSON (padded to 4 bytes) and BIN chunk
// have these lengths; the BIN chunk's own header follows the JSON (GlbChunkHeader).
std::string GlbStart(uint32_t paddedJsonBytes, uint32_t binBytes, bool hasBin);
std::string GlbChunkHeader(uint32_t bytes, uint32_t type);

}  // namespace gltf
