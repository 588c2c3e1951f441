/*
 * Loads a .gltf or .glb into a Document and refuses what the rest of the code could not rely on.
 * The bytes pass through four stages in a fixed order: a .glb is split into its chunks, CheckJson
 * reads the raw JSON for what the loader would drop or misread, tinygltf builds the model, and
 * CheckNodes verifies the node tree and fills in the parents. One Confinement links the stages:
 * CheckJson sets its size limit, and the read callback obeys it and lists the files it took.
 * FindNode then looks up nodes by name in the result.
 */
#include "tools/gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "records/utf8_path.h"
#include "tools/glb_container.h"
#include "tools/gltf_text.h"
#include "tools/input_file.h"
#include "tools/text_escape.h"

namespace gltf {

namespace {

namespace fs = std::filesystem;

// Buffers named by the file are read only from its own folder or below, and none larger than the
// largest the document declares.
struct Confinement {
    // Held in canonical form, since Inside compares it name by name with a canonical path.
    fs::path folder;
    uint64_t largestBuffer = 0;
    // Points to the document's list of files, which gets the path of each buffer read from disk.
    std::vector<std::string>* read = nullptr;
};

bool Inside(const std::string& path, const Confinement& confinement) {
    std::error_code failure;
    const fs::path resolved = fs::weakly_canonical(records::PathFromUtf8(path), failure);
    if (failure) {
        return false;
    }
    const fs::path relative = resolved.lexically_relative(confinement.folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Existence is answered for anything there, so that a refused read says why.
bool Exists(const std::string& path, void*) {
    std::error_code failure;
    return fs::exists(records::PathFromUtf8(path), failure);
}

// The path stays as tinygltf joined it, with no home folder or variable expanded in it.
std::string KeepPath(const std::string& path, void*) { return path; }

// tinygltf calls this for each buffer in its own file, with `data` pointing to the Confinement of
// the running load. Messages are appended with a line break because tinygltf gathers its errors in
// one string, which ShownLines later splits again.
bool ConfinedRead(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* data) {
    Confinement& confinement = *static_cast<Confinement*>(data);
    if (!Inside(path, confinement)) {
        *error +=
            "refused to read " + tools::TerminalText(path) + ": it lies outside the glTF file's folder\n";
        return false;
    }
    std::string bytes, problem;
    if (!tools::ReadInputFile(path, confinement.largestBuffer, &bytes, &problem)) {
        *error += problem + "\n";
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    // Noted only after the read succeeded, so the list holds no refused or failed paths.
    confinement.read->push_back(path);
    return true;
}

bool RefuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error += "writing is not done while reading\n";
    return false;
}

// True when the text before the first colon has the form of a URI scheme: a letter, then letters,
// digits, "+", "-" or ".". A relative path such as dir/a:b.bin is none, because of its slash.
bool IsScheme(const std::string& uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) {
        return false;
    }
    return std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Extensions that change nothing of nodes, cameras or animations.
bool HarmlessExtension(const std::string& name) {
    for (const char* prefix : {"KHR_materials_", "KHR_texture_", "KHR_lights_punctual",
                               "KHR_draco_mesh_compression", "EXT_texture_", "KHR_mesh_quantization"}) {
        // Matches at the start of the name only, so one prefix covers a family:
        // KHR_materials_unlit passes by KHR_materials_.
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// What tinygltf does not check, read from the JSON before it does: the version, the extensions a
// reader must know, and where the buffers are.
bool CheckJson(std::string_view text, bool binary, Confinement* confinement, std::string* error) {
    // Done on the raw text, so that input nested too deep is refused before a tree is built from
    // it.
    if (!NestingWithin(text, kDeepestJsonNesting)) {
        *error = "its JSON nests arrays and objects deeper than " + std::to_string(kDeepestJsonNesting) +
                 " levels, which no glTF needs";
        return false;
    }
    nlohmann::json json;
    try {
        // This tree serves the checks only; tinygltf parses the text again for the model.
        json = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& failure) {
        *error = std::string("not valid JSON: ") + Shown(failure.what());
        return false;
    }
    if (!json.is_object()) {
        *error = "its JSON is not an object";
        return false;
    }
    const auto asset = json.find("asset");
    // The types are tested before the values are taken, here and below: get throws on a wrong
    // type, and the only try block is around the parse.
    if (asset == json.end() || !asset->is_object() || !asset->contains("version") ||
        !(*asset)["version"].is_string()) {
        *error = "it has no \"asset\" with a \"version\"";
        return false;
    }
    const std::string version = (*asset)["version"].get<std::string>();
    // At least one digit must follow "2.", and nothing but digits: "2.0" and "2.1" pass, "2." and
    // "2.0b" do not.
    if (version.size() < 3 || version.compare(0, 2, "2.") != 0 ||
        !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        *error = "glTF version " + Quoted(version) + "; only glTF 2.x is read";
        return false;
    }
    // A file of version 2.1 is read if it names no minimum or the minimum "2.0"; with the minimum
    // "2.1" it is refused.
    if (asset->contains("minVersion") &&
        (!(*asset)["minVersion"].is_string() || (*asset)["minVersion"].get<std::string>() != "2.0")) {
        *error = "it needs a reader of glTF " + Shown((*asset)["minVersion"].dump()) + "; only 2.0 is known";
        return false;
    }
    const auto required = json.find("extensionsRequired");
    // Only required extensions count. One that a file merely uses may be ignored by a reader, by
    // glTF's rules.
    if (required != json.end() && required->is_array()) {
        for (const nlohmann::json& extension : *required) {
            if (!extension.is_string() || !HarmlessExtension(extension.get<std::string>())) {
                *error = "it requires the extension " +
                         Quoted(extension.is_string() ? extension.get<std::string>() : extension.dump()) +
                         ", which camtrack does not read";
                return false;
            }
        }
    }
    // tinygltf takes a negative offset as none, and one past what a size_t holds (on the 32-bit
    // legs) cut to its low bits: either would read the wrong bytes.
    for (const char* array : {"accessors", "bufferViews", "buffers"}) {
        const auto entries = json.find(array);
        if (entries == json.end() || !entries->is_array()) {
            continue;
        }
        for (size_t index = 0; index < entries->size(); ++index) {
            const nlohmann::json& entry = (*entries)[index];
            for (const char* field : {"byteOffset", "byteLength", "byteStride", "count"}) {
                // An entry that is not an object gives its own end, so it is passed over like a
                // missing field.
                const auto value = entry.is_object() ? entry.find(field) : entry.end();
                if (value == entry.end()) {
                    continue;
                }
                // The parser keeps -1 as a signed number and 4.0 as a floating one, so both fail
                // the first test. The second can fail only where size_t is narrower than 64 bits.
                if (!value->is_number_unsigned() ||
                    value->get<uint64_t>() > std::numeric_limits<size_t>::max()) {
                    *error = std::string(array).substr(0, std::strlen(array) - 1) + " " +
                             std::to_string(index) + "'s " + field + " " + Shown(value->dump()) +
                             " is not a whole number from 0 to " +
                             std::to_string(std::numeric_limits<size_t>::max());
                    return false;
                }
            }
        }
    }
    // tinygltf drops a node's translation, rotation and scale when it has a matrix too.
    const auto nodes = json.find("nodes");
    // This has to look at the JSON, since after loading the dropped parts can no longer be seen in
    // the model.
    if (nodes != json.end() && nodes->is_array()) {
        for (size_t index = 0; index < nodes->size(); ++index) {
            const nlohmann::json& node = (*nodes)[index];
            if (node.is_object() && node.contains("matrix") &&
                (node.contains("translation") || node.contains("rotation") || node.contains("scale"))) {
                *error = "node " + std::to_string(index) +
                         " has both a matrix and a translation, rotation or scale";
                return false;
            }
        }
    }
    const auto buffers = json.find("buffers");
    if (buffers == json.end() || !buffers->is_array()) {
        return true;
    }
    for (size_t index = 0; index < buffers->size(); ++index) {
        const nlohmann::json& buffer = (*buffers)[index];
        if (!buffer.is_object()) {
            continue;
        }
        const std::string name = "buffer " + std::to_string(index);
        const auto length = buffer.find("byteLength");
        if (length != buffer.end() && length->is_number_unsigned()) {
            // The largest declared length becomes the limit for every buffer file, itself capped
            // at kLargestGltfFile. With buffers of 100 and 5000 bytes, each file is read with a
            // limit of 5000.
            confinement->largestBuffer =
                std::max(confinement->largestBuffer, std::min(length->get<uint64_t>(), kLargestGltfFile));
        }
        const auto uri = buffer.find("uri");
        if (uri == buffer.end()) {
            // A buffer without a uri has its bytes in the .glb's binary chunk, and there is one
            // such chunk, kept for buffer 0.
            if (!binary || index != 0) {
                *error = name + " has no uri; only the first buffer of a .glb may be its BIN chunk";
                return false;
            }
            continue;
        }
        if (!uri->is_string()) {
            continue;
        }
        const std::string where = uri->get<std::string>();
        // The bytes are in the uri itself, so no file is read. This must come before the scheme
        // test, which would take "data" for a scheme and call the buffer a URL.
        if (where.rfind("data:", 0) == 0) {
            continue;
        }
        // Drive letters and backslashes are tested on every platform. The test precedes IsScheme
        // because "C:" would also pass as a scheme of one letter, and the message would then speak
        // of a URL.
        if (!where.empty() &&
            (where[0] == '/' || where[0] == '\\' ||
             (where.size() >= 2 && where[1] == ':' && std::isalpha(static_cast<unsigned char>(where[0]))))) {
            *error =
                name + "'s uri " + Quoted(where) +
                " is an absolute path; buffers are read only from the glTF file's folder, by relative paths";
            return false;
        }
        // A relative path that climbs out with ".." gets through here; ConfinedRead refuses it
        // once it is resolved.
        if (IsScheme(where)) {
            *error = name + "'s uri " + Quoted(where) + " is a URL; camtrack reads no buffer from a network";
            return false;
        }
    }
    return true;
}

// True for an empty list, so a part that a node leaves out passes.
bool Finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

std::string NodeName(const tinygltf::Model& model, size_t node) {
    return "node " + std::to_string(node) + " (" + Quoted(model.nodes[node].name) + ")";
}

// Fills in document->parents and checks what later code takes for granted: every node has at most
// one parent and reaches a root, indices exist, and poses have the right number of finite numbers.
bool CheckNodes(Document* document, std::string* error) {
    const tinygltf::Model& model = document->model;
    const std::vector<tinygltf::Node>& nodes = model.nodes;
    // -1 marks a root, and is also how the walks up the tree know to stop.
    document->parents.assign(nodes.size(), -1);
    for (size_t parent = 0; parent < nodes.size(); ++parent) {
        const tinygltf::Node& node = nodes[parent];
        for (int child : node.children) {
            // The range is tested before the child is used as an index. A parent already set means
            // that two nodes claim the child, or that one node lists it twice.
            if (child < 0 || static_cast<size_t>(child) >= nodes.size() ||
                document->parents[static_cast<size_t>(child)] != -1 || static_cast<size_t>(child) == parent) {
                *error = NodeName(model, parent) + " has a child that is missing or not its own";
                return false;
            }
            document->parents[static_cast<size_t>(child)] = static_cast<int>(parent);
        }
        // -1 stands for a node without a camera; any other number must be an index into the file's
        // cameras.
        if (node.camera < -1 ||
            (node.camera >= 0 && static_cast<size_t>(node.camera) >= model.cameras.size())) {
            *error = NodeName(model, parent) + " names camera " + std::to_string(node.camera) +
                     ", but the file has " + std::to_string(model.cameras.size());
            return false;
        }
        // An empty list means that the file did not give the part. The fixed indices into the
        // rotation below depend on this check.
        const bool sized = (node.matrix.empty() || node.matrix.size() == 16) &&
                           (node.translation.empty() || node.translation.size() == 3) &&
                           (node.rotation.empty() || node.rotation.size() == 4) &&
                           (node.scale.empty() || node.scale.size() == 3);
        if (!sized) {
            *error = NodeName(model, parent) +
                     " has a matrix of other than 16 numbers, or a translation, rotation or scale of the "
                     "wrong size";
            return false;
        }
        if (!node.matrix.empty() &&
            !(node.translation.empty() && node.rotation.empty() && node.scale.empty())) {
            *error = NodeName(model, parent) + " has both a matrix and a translation, rotation or scale";
            return false;
        }
        if (!Finite(node.matrix) || !Finite(node.translation) || !Finite(node.rotation) ||
            !Finite(node.scale)) {
            *error = NodeName(model, parent) + " has a pose with a number that is not finite";
            return false;
        }
        // A rotation this short has no usable direction to normalize. hypot gives the length
        // without squares that could overflow or vanish.
        if (node.rotation.size() == 4 &&
            !(std::hypot(std::hypot(node.rotation[0], node.rotation[1]),
                         std::hypot(node.rotation[2], node.rotation[3])) > 1e-6)) {
            *error = NodeName(model, parent) + " has a rotation of length zero";
            return false;
        }
    }
    // Each node is walked up once: a walk stops at a node already known to reach a root.
    enum : unsigned char { kUnknown, kOnThisWalk, kReachesARoot };
    std::vector<unsigned char> state(nodes.size(), kUnknown);
    std::vector<int> walk;
    for (size_t start = 0; start < nodes.size(); ++start) {
        walk.clear();
        int at = static_cast<int>(start);
        // Stops above a root, at a node known from an earlier walk, or at a node of this same
        // walk, which is a loop. If nodes 0 and 1 are each other's parent, the walk from 0 marks
        // both and comes back to 0.
        while (at != -1 && state[static_cast<size_t>(at)] == kUnknown) {
            state[static_cast<size_t>(at)] = kOnThisWalk;
            walk.push_back(at);
            at = document->parents[static_cast<size_t>(at)];
        }
        if (at != -1 && state[static_cast<size_t>(at)] == kOnThisWalk) {
            *error = NodeName(model, static_cast<size_t>(at)) + " is its own ancestor";
            return false;
        }
        // Every node of the finished walk leads to a root. Marking them all here means that
        // kOnThisWalk can only ever refer to the current walk.
        for (int node : walk) {
            state[static_cast<size_t>(node)] = kReachesARoot;
        }
    }
    // The scenes are not read, but a file whose scenes name what is not there is not glTF.
    if (model.defaultScene < -1 || model.defaultScene >= static_cast<int>(model.scenes.size())) {
        *error = "its scene " + std::to_string(model.defaultScene) + " does not exist (the file has " +
                 std::to_string(model.scenes.size()) + ")";
        return false;
    }
    for (size_t scene = 0; scene < model.scenes.size(); ++scene) {
        for (int node : model.scenes[scene].nodes) {
            // Needs the complete parents list, so it runs after the loop over all nodes: a scene
            // may list roots only.
            if (node < 0 || static_cast<size_t>(node) >= nodes.size() ||
                document->parents[static_cast<size_t>(node)] != -1) {
                *error = "scene " + std::to_string(scene) + " names node " + std::to_string(node) +
                         ", which is missing or not a root";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Counts open brackets in one pass without recursion, skipping those inside strings. The text
// [{"a":"]"}] reaches a depth of 2, so it passes with a limit of 2 and fails with 1. It judges
// depth only; whether the text is valid JSON is left to the parser.
bool NestingWithin(std::string_view json, size_t deepest) {
    size_t depth = 0;
    bool inString = false;
    for (size_t at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the string.
                ++at;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only with a bracket open, since a stray closing one would wrap the unsigned
            // count round to a huge depth.
            --depth;
        }
    }
    return true;
}

// Problems found in the content get the file's path put in front; an error from reading the file
// is passed on as it came.
bool LoadDocument(const std::string& path, Document* document, std::string* error) {
    std::string bytes;
    if (!tools::ReadInputFile(path, kLargestGltfFile, &bytes, error)) {
        return false;
    }
    std::error_code failure;
    // Made absolute first, because a bare file name has no parent path and would leave the folder
    // empty.
    const fs::path folder = fs::absolute(records::PathFromUtf8(path), failure).parent_path();
    if (!LoadDocumentFromBytes(std::move(bytes), records::Utf8FromPath(folder), document, error)) {
        *error = tools::TerminalText(path) + ": " + *error;
        return false;
    }
    return true;
}

// The folder is where relative buffer paths start and the bound they must stay within. A false
// return can leave the document partly filled, so it is for use only after true.
bool LoadDocumentFromBytes(std::string bytes, const std::string& folder, Document* document,
                           std::string* error) {
    auto refuse = [&](const std::string& problem) {
        *error = "not a glTF file that can be read: " + problem;
        return false;
    };
    const bool binary = LooksLikeGlb(bytes);
    GlbParts parts;
    std::string problem;
    if (binary && !SplitGlb(bytes, &parts, &problem)) {
        return refuse(problem);
    }
    std::error_code failure;
    document->files.clear();
    // The limit starts at 0 and is raised by CheckJson, which therefore has to run before tinygltf
    // asks for a buffer.
    Confinement confinement{fs::weakly_canonical(records::PathFromUtf8(folder), failure), 0,
                            &document->files};
    if (!CheckJson(binary ? parts.json : std::string_view(bytes), binary, &confinement, &problem)) {
        return refuse(problem);
    }

    tinygltf::TinyGLTF loader;
    // The callbacks keep a bare pointer to `confinement`, which has to live until the load below
    // is done.
    loader.SetFsCallbacks({Exists, KeepPath, ConfinedRead, RefuseWrite, &confinement});
    std::string warning;
    bool loaded = false;
    if (binary) {
        // Only the two chunks the reader knows, framed to their real lengths.
        const std::string glb = JoinGlb(parts.json, parts.bin, parts.hasBin);
        // Frees the original bytes once they are copied into `glb`, so that a large file is not
        // held twice during the load. Nothing may read `bytes` on this branch afterwards.
        std::string().swap(bytes);
        loaded = loader.LoadBinaryFromMemory(&document->model, &problem, &warning,
                                             reinterpret_cast<const unsigned char*>(glb.data()),
                                             static_cast<unsigned int>(glb.size()), folder);
    } else {
        loaded = loader.LoadASCIIFromString(&document->model, &problem, &warning, bytes.data(),
                                            static_cast<unsigned int>(bytes.size()), folder);
    }
    if (!loaded) {
        // tinygltf's message may span several lines and quote the file, so it is shortened and
        // escaped. A warning stands in when there is no error text; after a successful load
        // warnings are dropped.
        return refuse(ShownLines(problem.empty() ? warning : problem));
    }
    if (!CheckNodes(document, &problem)) {
        return refuse(problem);
    }
    return true;
}

// Returns the node's index, or -1 with an error when the name is missing or not unique. Names must
// match exactly.
int FindNode(const Document& document, const std::string& name, std::string* error) {
    int found = -1;
    const std::vector<tinygltf::Node>& nodes = document.model.nodes;
    for (size_t node = 0; node < nodes.size(); ++node) {
        if (nodes[node].name != name) {
            continue;
        }
        // glTF does not require unique names, so the search runs to the end instead of settling
        // for the first match.
        if (found != -1) {
            *error = "more than one node is named " + Quoted(name);
            return -1;
        }
        found = static_cast<int>(node);
    }
    if (found == -1) {
        std::vector<std::string> names;
        // One name more than will be shown is enough, since the count of the rest comes from
        // nodes.size(). With 25 nodes, 11 names are gathered, 10 are shown and the message ends in
        // "and 15 more".
        names.reserve(std::min(nodes.size(), kMostShownNames + 1));
        for (const tinygltf::Node& node : nodes) {
            names.push_back(node.name);
            if (names.size() > kMostShownNames) {
                break;
            }
        }
        *error = "no node is named " + Quoted(name) + " (the nodes: " + QuotedList(names, nodes.size()) + ")";
    }
    return found;
}

}  // namespace gltf
