/*
 * Splits a GLB file into views of its JSON and BIN chunks, and builds the same framing for
 * writing. The reader walks the chunks from the end of the file header, testing each size against
 * the bytes left before it takes a view or moves on. The writer assembles little-endian headers
 * and puts them before the chunk bytes. Nothing is copied on reading, so the parts are usable only
 * while the input bytes live.
 */
#include "tools/gltf/glb_container.h"

namespace gltf {

namespace {

// The caller makes sure that four bytes exist from this offset. Going through unsigned char stops
// a byte such as 0xFF from widening to 0xFFFFFFFF where char is signed, which would overwrite the
// other bytes.
uint32_t Little(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
}

void PutLittle(std::string* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

std::string At(size_t offset) { return "at byte " + std::to_string(offset); }

}  // namespace

bool LooksLikeGlb(std::string_view bytes) { return bytes.substr(0, 4) == "glTF"; }

bool SplitGlb(std::string_view bytes, GlbParts* parts, std::string* error) {
    *parts = GlbParts{};
    // The size test must come first, as it guarantees the 20 bytes that this and the next fixed
    // reads rely on.
    if (bytes.size() < kGlbHeaderBytes + kGlbChunkHeaderBytes || Little(bytes, 0) != kGlbMagic) {
        *error = "a GLB file of " + std::to_string(bytes.size()) +
                 " bytes, too short for its header and a JSON chunk";
        return false;
    }
    const uint32_t version = Little(bytes, 4);
    if (version != kGlbVersion) {
        *error = "GLB version " + std::to_string(version) + "; only version 2 is read";
        return false;
    }
    const uint64_t length = Little(bytes, 8);
    if (length != bytes.size()) {
        *error = "the GLB header says the file holds " + std::to_string(length) + " bytes, but it holds " +
                 std::to_string(bytes.size());
        return false;
    }
    size_t offset = kGlbHeaderBytes;
    for (size_t chunk = 0; offset < bytes.size(); ++chunk) {
        const size_t left = bytes.size() - offset;
        if (left < kGlbChunkHeaderBytes) {
            *error = "GLB chunk " + std::to_string(chunk) + " " + At(offset) +
                     " is cut short: " + std::to_string(left) + " bytes, less than its 8-byte header";
            return false;
        }
        const uint32_t size = Little(bytes, offset);
        const uint32_t type = Little(bytes, offset + 4);
        // Compared by subtraction, which cannot wrap because at least 8 bytes are left. With 20
        // left, 12 can be data, so a claim of 16 is refused. This also keeps the offset from
        // passing the end, so the loop stops exactly there.
        if (size > left - kGlbChunkHeaderBytes) {
            *error = "GLB chunk " + std::to_string(chunk) + " " + At(offset) + " claims " +
                     std::to_string(size) + " bytes, but only " +
                     std::to_string(left - kGlbChunkHeaderBytes) + " follow";
            return false;
        }
        if (size % 4 != 0) {
            *error = "GLB chunk " + std::to_string(chunk) + " " + At(offset) + " is " + std::to_string(size) +
                     " bytes long, not padded to a multiple of 4";
            return false;
        }
        const std::string_view data = bytes.substr(offset + kGlbChunkHeaderBytes, size);
        if (chunk == 0 && type != kGlbJsonChunk) {
            *error = "the first GLB chunk is not JSON";
            return false;
        }
        if (chunk != 0 && type == kGlbJsonChunk) {
            *error = "GLB chunk " + std::to_string(chunk) + " " + At(offset) + " is a second JSON chunk";
            return false;
        }
        if (type == kGlbBinChunk && chunk != 1) {
            *error = "GLB chunk " + std::to_string(chunk) + " " + At(offset) +
                     " is a BIN chunk, which may only come second";
            return false;
        }
        if (chunk == 0) {
            // Set before later chunks are checked, so parts may be partly filled when the function
            // returns false.
            parts->json = data;
        } else if (type == kGlbBinChunk) {
            parts->bin = data;
            parts->hasBin = true;
        }
        // Chunks of other types belong to extensions and are passed over.
        offset += kGlbChunkHeaderBytes + size;
    }
    return true;
}

std::string GlbChunkHeader(uint32_t bytes, uint32_t type) {
    std::string header;
    PutLittle(&header, bytes);
    PutLittle(&header, type);
    return header;
}

std::string GlbStart(uint32_t paddedJsonBytes, uint32_t binBytes, bool hasBin) {
    // Added up in 64 bits. The total counts the headers too: 100 bytes of JSON and 40 of BIN make
    // 12 + 8 + 100 + 8 + 40 = 168.
    const uint64_t total = kGlbHeaderBytes + kGlbChunkHeaderBytes + uint64_t{paddedJsonBytes} +
                           (hasBin ? kGlbChunkHeaderBytes + uint64_t{binBytes} : 0);
    std::string start;
    PutLittle(&start, kGlbMagic);
    PutLittle(&start, kGlbVersion);
    PutLittle(&start, static_cast<uint32_t>(total));
    return start + GlbChunkHeader(paddedJsonBytes, kGlbJsonChunk);
}

// Adds no padding: both blocks must already be multiples of 4 bytes long, or SplitGlb refuses the
// result. Without hasBin, bin is ignored; with it, an empty bin still gets a chunk header.
std::string JoinGlb(std::string_view json, std::string_view bin, bool hasBin) {
    std::string glb = GlbStart(static_cast<uint32_t>(json.size()), static_cast<uint32_t>(bin.size()), hasBin);
    glb.append(json);
    if (hasBin) {
        glb += GlbChunkHeader(static_cast<uint32_t>(bin.size()), kGlbBinChunk);
        glb.append(bin);
    }
    return glb;
}

}  // namespace gltf
