// A glTF file (.gltf or .glb, told apart by their first bytes) read as a document whose node
// hierarchy, node poses and camera indices are known to be sound: each node has one parent at
// most, no node is its own ancestor, every number of a pose is finite.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gltf {

// tinygltf takes the length of a file in memory as an unsigned int.
constexpr uint64_t kLargestGltfFile = 0x7fffffff;
// Arrays and objects nested deeper than this are refused before the JSON is parsed: glTF itself
// needs a handful of levels, and a reader that recurses must not run out of stack.
constexpr size_t kDeepestJsonNesting = 64;

// All the buffers of one document together hold at most this many bytes: a file read by
// several buffers counts once, and is read once.
constexpr uint64_t kMostBufferBytes = kLargestGltfFile;

struct Document {
    // The JSON as tinygltf reads it; its buffers' bytes are `buffers`, and its images are data the
    // tools never need, left out.
    tinygltf::Model model;
    // The bytes of each buffer, in `held`.
    std::vector<std::string_view> buffers;
    std::vector<std::shared_ptr<const std::string>> held;
    // The parent of each node, -1 for a root.
    std::vector<int> parents;
    // The buffer files read besides the document, as their paths were given to the reader.
    std::vector<std::string> files;
};

// Buffers outside the file's folder (however a link or the URI's escapes lead there), absolute
// and remote ones are refused, and so is a buffer file of other than its declared length. A
// buffer file is opened once and what was opened is checked and read. Errors name the file.
bool LoadDocument(const std::string& path, Document* document, std::string* error);

// The same for a file's bytes already read; buffers are looked for in `folder`. Errors do not
// name the file.
bool LoadDocumentFromBytes(std::string bytes, const std::string& folder, Document* document,
                           std::string* error);

// Whether the JSON text nests arrays and objects no deeper than `deepest`; strings are skipped
// with their escapes.
bool NestingWithin(std::string_view json, size_t deepest);

// The node of this name, or -1 with an error when there is none or more than one.
int FindNode(const Document& document, const std::string& name, std::string* error);

}  // namespace gltf
