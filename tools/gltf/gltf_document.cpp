/*
 * Turns the bytes of a .gltf or .glb into a Document: a tinygltf model, the parent of each node,
 * and the bytes of each buffer with an owner that keeps them alive. The JSON is bounded in depth,
 * parsed, then checked and normalised in place before tinygltf sees it. The buffers are read while
 * the JSON still lists them; then buffers and images are cut from it and the rest goes to
 * tinygltf. The node tree is checked last, on the parsed model, since that step fills the parents.
 * The first check to fail writes the error text, and false travels up through the callers.
 * FindNode works on a document that has been loaded.
 */
#include "tools/gltf/gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "tools/gltf/glb_container.h"
#include "tools/gltf/gltf_text.h"
#include "tools/io/input_file.h"
#include "tools/text/text_escape.h"

namespace gltf {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// tinygltf parses the JSON only: every buffer and image is taken out of what it sees, so it opens
// no file, and these say so should it try.
bool NoFileExists(const std::string&, void*) { return false; }
std::string KeepPath(const std::string& path, void*) { return path; }
// The message is appended, not assigned, so what tinygltf has already gathered in the error stays.
bool RefuseRead(std::vector<unsigned char>*, std::string* error, const std::string&, void*) {
    *error += "the JSON parser reads no file\n";
    return false;
}
bool RefuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error += "writing is not done while reading\n";
    return false;
}

bool IsScheme(const std::string& uri) {
    const size_t colon = uri.find(':');
    // The cast matters: std::isalpha is undefined for a negative char, which a byte of UTF-8 text
    // can be.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) {
        return false;
    }
    return std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Both slashes and a drive letter count on whichever platform this runs, so a given file is
// refused alike on all of them. "C:a.bin" counts too, though Windows takes it relative to the
// drive's current folder.
bool IsAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' ||
            (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))));
}

// Extensions that change nothing of nodes, cameras or animations, or whose changes are read
// (an animation pointer at a node's pose plays, one at a lens is told of).
bool HarmlessExtension(const std::string& name) {
    // A prefix ending in '_' lets a whole family through, such as the material extensions. rfind
    // with position 0 can match at the start alone, so this is a starts-with test.
    for (const char* prefix :
         {"KHR_materials_", "KHR_texture_", "KHR_lights_punctual", "KHR_draco_mesh_compression",
          "EXT_texture_", "KHR_mesh_quantization", "KHR_animation_pointer"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// tinygltf drops a channel whose target names no node, as an animation pointer's does: node -1
// keeps it, in its place among the channels, for what reads the pointer.
void KeepChannelsWithoutNode(json* root) {
    const auto animations = root->find("animations");
    if (animations == root->end() || !animations->is_array()) {
        return;
    }
    for (json& animation : *animations) {
        // end() stands both for an entry that is not an object and for an absent member, so the
        // one test below skips either.
        const auto channels = animation.is_object() ? animation.find("channels") : animation.end();
        if (channels == animation.end() || !channels->is_array()) {
            continue;
        }
        for (json& channel : *channels) {
            const auto target = channel.is_object() ? channel.find("target") : channel.end();
            // This has to run after CheckJson: Indices takes whole numbers from 0 and would refuse
            // the -1. A node index that is already there stays as it is.
            if (target != channel.end() && target->is_object() && !target->contains("node")) {
                (*target)["node"] = -1;
            }
        }
    }
}

// A JSON number that is a whole number from 0, however it is written (3, 3.0, -0).
bool WholeNumber(const json& value, uint64_t* number) {
    // Unsigned has to be asked first, because is_number_integer is true of unsigned values too,
    // and one above 2^63 - 1 would come out negative as an int64_t. The parser stores 3 as
    // unsigned, -0 as a signed 0 and 3.0 as a float, and the three branches accept them all.
    if (value.is_number_unsigned()) {
        *number = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        const int64_t signedNumber = value.get<int64_t>();
        *number = static_cast<uint64_t>(signedNumber);
        // The number has been written even when the value is negative (-1 leaves 2^64 - 1 in it),
        // so a caller must look at the result before using it.
        return signedNumber >= 0;
    }
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Written as !(real >= 0) so that a NaN fails as well. The upper bound is 2^64, the first
        // double a uint64_t cannot hold, for which the conversion below would be undefined. 1e3
        // passes as 1000; 1.5 fails the floor test.
        if (!(real >= 0) || real != std::floor(real) || real >= 18446744073709551616.0) {
            return false;
        }
        *number = static_cast<uint64_t>(real);
        return true;
    }
    return false;
}

// A lookup that inserts nothing and gives null both for an absent member and for a value that is
// not an object. A member that is there but holds a JSON null still gives a pointer.
const json* Member(const json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// An absent array counts as empty, which makes an index into it fail: with no "meshes", a node's
// mesh 0 is refused because 0 is not below 0.
size_t CountOf(const json& root, const char* array) {
    const json* entries = Member(root, array);
    return entries != nullptr && entries->is_array() ? entries->size() : 0;
}

// Every index of the file, checked on the JSON: tinygltf reads them as int, so 2^32 + 1 would
// name element 1. A whole number naming an element is written back as a plain integer, the
// form tinygltf reads.
class Indices {
public:
    // Both arguments are kept as references, so they must outlive the object; CheckJson uses it as
    // a temporary for a single Check call.
    Indices(json& root, std::string* error) : root_(root), error_(*error) {}

    // Walks the arrays one after another. `good &&` keeps a later pass from running once one has
    // failed, so the error text is that of the first bad index. Absent fields pass, and a list
    // that is not an array is skipped rather than refused.
    bool Check() {
        if (!One(root_, "scene", "scenes", "the file")) {
            return false;
        }
        bool good = Each("scenes", [&](json& scene, const std::string& name) {
            return All(scene, "nodes", "nodes", name, "node");
        });
        good = good && Each("nodes", [&](json& node, const std::string& name) {
                   return All(node, "children", "nodes", name, "child") &&
                          One(node, "camera", "cameras", name) && One(node, "mesh", "meshes", name) &&
                          One(node, "skin", "skins", name);
               });
        good =
            good && Each("animations", [&](json& animation, const std::string& name) {
                // A channel's sampler is an index into its own animation's list, not into the
                // file's "samplers", which belong to textures. With two samplers here, a channel
                // naming sampler 2 is refused however many the file has.
                const size_t samplers = CountOf(animation, "samplers");
                json* list = Find(animation, "samplers");
                for (size_t index = 0; list != nullptr && list->is_array() && index < list->size(); ++index) {
                    const std::string owner = name + ", sampler " + std::to_string(index);
                    if (!One((*list)[index], "input", "accessors", owner) ||
                        !One((*list)[index], "output", "accessors", owner)) {
                        return false;
                    }
                }
                list = Find(animation, "channels");
                for (size_t index = 0; list != nullptr && list->is_array() && index < list->size(); ++index) {
                    json& channel = (*list)[index];
                    const std::string owner = name + ", channel " + std::to_string(index);
                    // This goes straight to Index, since One would take the count from an array of
                    // the root.
                    json* sampler = Find(channel, "sampler");
                    if (sampler != nullptr && !Index(*sampler, samplers, "samplers", owner + "'s sampler")) {
                        return false;
                    }
                    // A target without a node passes, because One accepts an absent field;
                    // KeepChannelsWithoutNode gives it its -1 later.
                    json* target = Find(channel, "target");
                    if (target != nullptr && !One(*target, "node", "nodes", owner, "target node")) {
                        return false;
                    }
                }
                return true;
            });
        good = good && Each("accessors", [&](json& accessor, const std::string& name) {
                   // When "sparse" lacks its indices or values, Get hands over a null, in which
                   // One finds no bufferView and passes.
                   json* sparse = Find(accessor, "sparse");
                   return One(accessor, "bufferView", "bufferViews", name) &&
                          (sparse == nullptr || (One(Get(*sparse, "indices"), "bufferView", "bufferViews",
                                                     name + "'s sparse indices") &&
                                                 One(Get(*sparse, "values"), "bufferView", "bufferViews",
                                                     name + "'s sparse values")));
               });
        good = good && Each("bufferViews", [&](json& view, const std::string& name) {
                   return One(view, "buffer", "buffers", name);
               });
        good = good && Each("images", [&](json& image, const std::string& name) {
                   return One(image, "bufferView", "bufferViews", name);
               });
        good = good && Each("textures", [&](json& texture, const std::string& name) {
                   // Here "samplers" is the array of the root, unlike in the animations above.
                   return One(texture, "source", "images", name) && One(texture, "sampler", "samplers", name);
               });
        good = good && Each("skins", [&](json& skin, const std::string& name) {
                   return All(skin, "joints", "nodes", name, "joint") &&
                          One(skin, "skeleton", "nodes", name) &&
                          One(skin, "inverseBindMatrices", "accessors", name);
               });
        good =
            good && Each("meshes", [&](json& mesh, const std::string& name) {
                json* primitives = Find(mesh, "primitives");
                for (size_t index = 0;
                     primitives != nullptr && primitives->is_array() && index < primitives->size(); ++index) {
                    json& primitive = (*primitives)[index];
                    const std::string owner = name + ", primitive " + std::to_string(index);
                    // The attribute names are free, so Values goes through whatever members there
                    // are instead of asking for known ones.
                    if (!Values(Get(primitive, "attributes"), owner + "'s attribute") ||
                        !One(primitive, "indices", "accessors", owner) ||
                        !One(primitive, "material", "materials", owner)) {
                        return false;
                    }
                    json* targets = Find(primitive, "targets");
                    for (size_t target = 0;
                         targets != nullptr && targets->is_array() && target < targets->size(); ++target) {
                        // A morph target has the same shape as a primitive's attributes, an object
                        // from attribute name to accessor, so the same check serves.
                        if (!Values((*targets)[target], owner + "'s morph target attribute")) {
                            return false;
                        }
                    }
                }
                return true;
            });
        good = good && Each("materials", [&](json& material, const std::string& name) {
                   json& pbr = Get(material, "pbrMetallicRoughness");
                   // A material without "pbrMetallicRoughness" makes pbr the shared null, and Get
                   // on that gives the null again, so the chain needs no test of its own. The
                   // pointers reach into the JSON itself, which lets One rewrite the index in
                   // place.
                   for (json* info : {&Get(pbr, "baseColorTexture"), &Get(pbr, "metallicRoughnessTexture"),
                                      &Get(material, "normalTexture"), &Get(material, "occlusionTexture"),
                                      &Get(material, "emissiveTexture")}) {
                       if (!One(*info, "index", "textures", name + "'s texture")) {
                           return false;
                       }
                   }
                   return true;
               });
        return good;
    }

private:
    static json* Find(json& object, const char* name) {
        // The counterpart of Member for JSON that will be changed: the pointer leads into the
        // tree, so that Index can write through it.
        if (!object.is_object()) {
            return nullptr;
        }
        const auto found = object.find(name);
        return found == object.end() ? nullptr : &*found;
    }
    // The member, or a null that holds nothing.
    json& Get(json& object, const char* name) {
        json* found = Find(object, name);
        return found != nullptr ? *found : none_;
    }

    bool Index(json& value, size_t count, const char* plural, const std::string& what) {
        uint64_t index = 0;
        // With 3 entries, 2 and 2.0 both pass and end up as the integer 2, while 3, 1.5, -1 and
        // "1" are refused. WholeNumber comes first, because the index means nothing when it fails.
        if (!WholeNumber(value, &index) || index >= count) {
            error_ = what + " " + Shown(value.dump()) + " is not the index of one of the " +
                     std::to_string(count) + " " + plural;
            return false;
        }
        value = index;
        return true;
    }
    bool One(json& object, const char* field, const char* array, const std::string& owner,
             const char* what = nullptr) {
        // An absent field is accepted, as glTF's references are mostly optional. `what` replaces
        // the field's name in the message where that alone would be unclear, as "target node" does
        // for "node".
        json* value = Find(object, field);
        return value == nullptr ||
               Index(*value, CountOf(root_, array), array, owner + "'s " + (what != nullptr ? what : field));
    }
    bool All(json& object, const char* field, const char* array, const std::string& owner, const char* what) {
        json* list = Find(object, field);
        if (list == nullptr || !list->is_array()) {
            return true;
        }
        // When an entry fails, those before it have already been rewritten. That does no harm,
        // since the load then stops and the JSON is dropped.
        for (json& value : *list) {
            if (!Index(value, CountOf(root_, array), array, owner + "'s " + what)) {
                return false;
            }
        }
        return true;
    }
    // An object whose every member names an accessor (a primitive's attributes).
    bool Values(json& object, const std::string& owner) {
        if (!object.is_object()) {
            return true;
        }
        // Iterators are used because both key and value are needed, and value() gives a reference
        // that Index can write through.
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (!Index(member.value(), CountOf(root_, "accessors"), "accessors",
                       owner + " " + Quoted(member.key()))) {
                return false;
            }
        }
        return true;
    }
    template <typename Checker>
    bool Each(const char* array, Checker check) {
        // Runs the check on the entries of one root array, each with a name such as "node 4" for
        // messages, until one fails. Entries may be of any JSON type: the checks reach into them
        // through Find, which gives null for what is not an object.
        json* list = Find(root_, array);
        if (list == nullptr || !list->is_array()) {
            return true;
        }
        // "bufferViews" names "bufferView 3", "meshes" names "mesh 3".
        std::string singular(array);
        // Two letters go from "meshes" and one from the other names passed in, so an array with
        // another irregular plural would need a case here.
        singular.erase(singular.size() - (singular == "meshes" ? 2 : 1));
        for (size_t index = 0; index < list->size(); ++index) {
            if (!check((*list)[index], singular + " " + std::to_string(index))) {
                return false;
            }
        }
        return true;
    }

    json& root_;
    std::string& error_;
    // A default json is null. It has to stay null, because each lookup by Get that finds nothing
    // hands out this same object.
    json none_;
};

// glTF 2.x, and no reader newer than 2.0 asked for.
bool CheckVersion(const json& root, std::string* error) {
    const auto asset = root.find("asset");
    // The order of these tests counts: operator[] on a const json requires the key to exist, and
    // is_string must hold before the text is taken out below.
    if (asset == root.end() || !asset->is_object() || !asset->contains("version") ||
        !(*asset)["version"].is_string()) {
        *error = "it has no \"asset\" with a \"version\"";
        return false;
    }
    const std::string version = (*asset)["version"].get<std::string>();
    // The shortest version that passes has three characters, as "2.0" has. "2.1" and "2.10" pass;
    // "2.", "1.0" and "2.0.1" do not, the last because its second dot is not a digit.
    if (version.size() < 3 || version.compare(0, 2, "2.") != 0 ||
        !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        *error = "glTF version " + Quoted(version) + "; only glTF 2.x is read";
        return false;
    }
    // minVersion is optional, but decides when it is there: version "2.1" with minVersion "2.0" is
    // read, and with minVersion "2.1" it is refused.
    if (asset->contains("minVersion") &&
        (!(*asset)["minVersion"].is_string() || (*asset)["minVersion"].get<std::string>() != "2.0")) {
        *error = "it needs a reader of glTF " + Shown((*asset)["minVersion"].dump()) + "; only 2.0 is known";
        return false;
    }
    return true;
}

// Only extensions that change nothing camtrack reads may be required.
bool CheckRequiredExtensions(const json& root, std::string* error) {
    // A value of the wrong type is refused rather than skipped, since a requirement in it would
    // then go unnoticed.
    const auto required = root.find("extensionsRequired");
    if (required != root.end() && !required->is_array()) {
        *error = "its extensionsRequired is not an array";
        return false;
    }
    if (required != root.end()) {
        for (const nlohmann::json& extension : *required) {
            // is_string has to come first: get<std::string>() throws on another type, and
            // CheckJson is called outside the try block that guards the parse.
            if (!extension.is_string() || !HarmlessExtension(extension.get<std::string>())) {
                *error = "it requires the extension " +
                         Quoted(extension.is_string() ? extension.get<std::string>() : extension.dump()) +
                         ", which camtrack does not read";
                return false;
            }
        }
    }
    return true;
}

// tinygltf takes a negative offset as none, and one past what a size_t holds (on the 32-bit
// legs) cut to its low bits: either would read the wrong bytes.
bool CheckSizesAndOffsets(json& root, std::string* error) {
    // The same four fields are looked at in all three arrays, whether or not glTF defines them
    // there. Absent ones pass, and those that pass are written back as plain integers, so that
    // 16.0 becomes 16.
    for (const char* array : {"accessors", "bufferViews", "buffers"}) {
        const auto entries = root.find(array);
        if (entries == root.end() || !entries->is_array()) {
            continue;
        }
        for (size_t index = 0; index < entries->size(); ++index) {
            nlohmann::json& entry = (*entries)[index];
            // Cutting the last letter makes "accessors" into "accessor 4" for the messages.
            const std::string name =
                std::string(array).substr(0, std::strlen(array) - 1) + " " + std::to_string(index);
            for (const char* field : {"byteOffset", "byteLength", "byteStride", "count"}) {
                const auto value = entry.is_object() ? entry.find(field) : entry.end();
                if (value == entry.end()) {
                    continue;
                }
                uint64_t number = 0;
                // The second test can fail where size_t has 32 bits: 4294967296 is refused there
                // and passes on a 64-bit build.
                if (!WholeNumber(*value, &number) || number > std::numeric_limits<size_t>::max()) {
                    *error = name + "'s " + field + " " + Shown(value->dump()) +
                             " is not a whole number from 0 to " +
                             std::to_string(std::numeric_limits<size_t>::max());
                    return false;
                }
                // 12 passes, while 6, 2 and 256 fail. So does 0: a tightly packed view leaves the
                // field out instead.
                if (std::strcmp(field, "byteStride") == 0 &&
                    (number < 4 || number > 252 || number % 4 != 0)) {
                    *error = name + "'s byteStride " + std::to_string(number) +
                             " is not a multiple of 4 from 4 to 252";
                    return false;
                }
                *value = number;
            }
        }
    }
    return true;
}

// tinygltf drops a node's translation, rotation and scale when it has a matrix too.
bool CheckNodePoseForms(const json& root, std::string* error) {
    const auto nodes = root.find("nodes");
    if (nodes != root.end() && nodes->is_array()) {
        for (size_t index = 0; index < nodes->size(); ++index) {
            const nlohmann::json& node = (*nodes)[index];
            // Presence alone is enough to refuse, whatever the values: an identity matrix beside a
            // zero translation is turned away too. It has to be seen here, because the parsed
            // model no longer shows the parts that were dropped.
            if (node.is_object() && node.contains("matrix") &&
                (node.contains("translation") || node.contains("rotation") || node.contains("scale"))) {
                *error = "node " + std::to_string(index) +
                         " has both a matrix and a translation, rotation or scale";
                return false;
            }
        }
    }
    return true;
}

// Each image in a buffer view or at a URI, not both.
bool CheckImageSources(const json& root, std::string* error) {
    const auto images = root.find("images");
    if (images != root.end() && images->is_array()) {
        for (size_t index = 0; index < images->size(); ++index) {
            const nlohmann::json& image = (*images)[index];
            const std::string name = "image " + std::to_string(index);
            const bool inView = image.is_object() && image.contains("bufferView");
            const bool atUri = image.is_object() && image.contains("uri");
            // The two are equal when both are there or neither is. An entry that is not an object
            // has neither, so it is refused by this test as well.
            if (inView == atUri) {
                *error = name + (inView ? " has both a bufferView and a uri"
                                        : " has neither a bufferView nor a uri");
                return false;
            }
            if (atUri && !image["uri"].is_string()) {
                *error = name + "'s uri " + Shown(image["uri"].dump()) + " is not a string";
                return false;
            }
        }
    }
    return true;
}

// What tinygltf does not check, read from the JSON before it does: the version, the extensions a
// reader must know, the indices, the sizes and offsets, the images.
bool CheckJson(json& root, std::string* error) {
    if (!root.is_object()) {
        *error = "its JSON is not an object";
        return false;
    }
    // CheckSizesAndOffsets and Indices write into root as they check, which is why it is not
    // const. The version comes first, so a file of another glTF version is told that, and not of
    // some detail that differs.
    return CheckVersion(root, error) && CheckRequiredExtensions(root, error) &&
           CheckSizesAndOffsets(root, error) && CheckNodePoseForms(root, error) &&
           CheckImageSources(root, error) && Indices(root, error).Check();
}

// Fills `bytes` from the file, refused if the file is then longer or shorter than it: one byte
// past the size it had is asked for, to see a file that grows while it is read.
bool ReadExactly(platform::InputFile* file, const std::string& shown, std::string* bytes,
                 std::string* error) {
    // The size is copied before the read because ReadAll gets the same string and may change its
    // length; the comparison below depends on the old value.
    const uint64_t size = bytes->size();
    platform::ReadFailure failure;
    if (!file->ReadAll(size, bytes, &failure)) {
        *error =
            "cannot read " + shown + ": " +
            (failure.stage == platform::ReadFailure::Stage::kGrew ? std::string("it grew while it was read")
                                                                  : std::strerror(failure.code));
        return false;
    }
    if (bytes->size() != size) {
        *error = "cannot read " + shown + ": it shrank while it was read";
        return false;
    }
    return true;
}

// Buffers: the BIN chunk, data URIs and files, each file opened once however many buffers name
// it, and all together within kMostBufferBytes.
class BufferReader {
public:
    BufferReader(const std::string& folder, Document* document) : document_(*document) {
        std::error_code failure;
        // The error_code overload reports a failure instead of throwing, and the folder is then
        // used as given. That is no error yet: a file whose buffers are data URIs or a BIN chunk
        // never needs the folder.
        folder_ = fs::weakly_canonical(platform::PathFromUtf8(folder), failure);
        if (failure) {
            folder_ = platform::PathFromUtf8(folder);
        }
        // Compared in the form the opened file's path comes in (case, short names, links resolved).
        realFolder_ = platform::FinalPathOfFolder(folder_);
    }

    // Adds one entry to both `buffers` and `held` for each buffer of the JSON, in order, so that a
    // bufferView's buffer index fits them directly. After a failure, *malformed tells whether the
    // glTF's own content is at fault or the reading of a file it names.
    bool Read(const json& root, bool binary, const GlbParts& parts,
              const std::shared_ptr<const std::string>& glb, std::string* error, bool* malformed) {
        const json* buffers = Member(root, "buffers");
        // A file without buffers is accepted and leaves both lists empty.
        if (buffers == nullptr || !buffers->is_array()) {
            return true;
        }
        for (size_t index = 0; index < buffers->size(); ++index) {
            const json& buffer = (*buffers)[index];
            // malformed is set to true anew in each round, since the buffer before may have been a
            // file and left it false.
            const std::string name = "buffer " + std::to_string(index);
            *malformed = true;
            const json* length = Member(buffer, "byteLength");
            uint64_t declared = 0;
            if (length == nullptr || !WholeNumber(*length, &declared)) {
                *error = name + " has no byteLength";
                return false;
            }
            const json* uri = Member(buffer, "uri");
            if (uri == nullptr) {
                if (!binary || index != 0) {
                    *error = name + " has no uri; only the first buffer of a .glb may be its BIN chunk";
                    return false;
                }
                // The chunk may be longer than the buffer, as a .glb pads its chunks to a multiple
                // of 4: a buffer of 10 bytes in a chunk of 12 takes the first 10.
                if (!parts.hasBin || declared > parts.bin.size()) {
                    *error = name + " declares " + std::to_string(declared) +
                             " bytes, but the BIN chunk holds " + std::to_string(parts.bin.size());
                    return false;
                }
                // Nothing is copied here: the entry points into the .glb's own bytes, and the
                // shared pointer beside it keeps those alive. The cast loses nothing, as declared
                // is at most the chunk's size.
                document_.buffers.push_back(parts.bin.substr(0, static_cast<size_t>(declared)));
                document_.held.push_back(glb);
                continue;
            }
            if (!uri->is_string()) {
                *error = name + "'s uri " + Shown(uri->dump()) + " is not a string";
                return false;
            }
            const std::string where = uri->get<std::string>();
            // This must be asked before IsScheme, since "data" is a well-formed scheme and would
            // be refused as a URL.
            if (where.rfind("data:", 0) == 0) {
                if (!FromDataUri(where, declared, name, error)) {
                    return false;
                }
                continue;
            }
            // "C:/a.bin" also looks like a scheme of one letter. Asking IsAbsolute first leaves it
            // to PathOf, whose message about absolute paths fits it better.
            if (!IsAbsolute(where) && IsScheme(where)) {
                *error =
                    name + "'s uri " + Quoted(where) + " is a URL; camtrack reads no buffer from a network";
                return false;
            }
            std::string relative;
            if (!PathOf(where, name, &relative, error)) {
                return false;
            }
            *malformed = false;
            // From here on a failure concerns the file on disk, so the caller passes the message
            // on without saying that the glTF cannot be read.
            if (!FromFile(relative, declared, name, error)) {
                return false;
            }
        }
        return true;
    }

private:
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // The URI's path as a relative path within the folder: %XX decoded (a '+' is a '+'), "." and
    // ".." taken away, and refused where it would leave the folder or is absolute once decoded.
    bool PathOf(const std::string& uri, const std::string& name, std::string* relative, std::string* error) {
        // For example, "a%20b/../c.bin" decodes to "a b/../c.bin"; "a b" is pushed, ".." takes it
        // off again, and "c.bin" is what remains.
        std::string decoded;
        for (size_t at = 0; at < uri.size(); ++at) {
            if (uri[at] != '%') {
                decoded += uri[at];
                continue;
            }
            // The bound keeps both digits inside the string: in "a%4" the % is at 1, and 3 is not
            // below 3. The second digit is looked at only when the first is good. "%41" gives 4 *
            // 16 + 1 = 65, an 'A'.
            const int high = at + 2 < uri.size() ? HexDigit(uri[at + 1]) : -1;
            const int low = high >= 0 ? HexDigit(uri[at + 2]) : -1;
            if (low < 0) {
                *error = name + "'s uri " + Quoted(uri) + " has a % not followed by two hexadecimal digits";
                return false;
            }
            decoded += static_cast<char>(high * 16 + low);
            at += 2;
        }
        // The decoded form has to be tested because an escape can hide the start of an absolute
        // path: "%2Fdata/a.bin" becomes "/data/a.bin".
        if (IsAbsolute(uri) || IsAbsolute(decoded)) {
            *error =
                name + "'s uri " + Quoted(uri) +
                " is an absolute path; buffers are read only from the glTF file's folder, by relative paths";
            return false;
        }
        // "%00" decodes to a NUL, at which C file functions end a name, so the file opened would
        // not be the one checked.
        if (decoded.find('\0') != std::string::npos) {
            *error = name + "'s uri " + Quoted(uri) + " holds a NUL, which no file name does";
            return false;
        }
        std::vector<std::string> parts;
        size_t begin = 0;
        // min turns the npos after the last slash into the end of the text, and begin then passes
        // the end and stops the loop. "a/b" gives the parts at 0 to 1 and 2 to 3, then begin is 4.
        // An empty text makes one round with an empty part.
        while (begin <= decoded.size()) {
            const size_t slash = std::min(decoded.find('/', begin), decoded.size());
            const std::string part = decoded.substr(begin, slash - begin);
            begin = slash + 1;
            // '/' alone separates parts here. What the system itself makes of a name, links
            // included, is checked in FromFile on the file once it is open.
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                // "a/../../b.bin" ends here: the first ".." removes "a" and the second finds
                // nothing left. A path that would come back into the folder by name, such as
                // "../models/b.bin", is refused as well.
                if (parts.empty()) {
                    *error = "refused to read " +
                             tools::TerminalText(
                                 platform::Utf8FromPath(folder_ / platform::PathFromUtf8(decoded))) +
                             ": it lies outside the glTF file's folder";
                    return false;
                }
                parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        // ".", "a/.." and an empty uri all come down to no parts.
        if (parts.empty()) {
            *error = name + "'s uri " + Quoted(uri) + " names the folder, not a file";
            return false;
        }
        relative->clear();
        for (const std::string& part : parts) {
            *relative += (relative->empty() ? "" : "/") + part;
        }
        return true;
    }

    bool FromDataUri(const std::string& uri, uint64_t declared, const std::string& name, std::string* error) {
        const size_t comma = uri.find(',');
        // ";base64" has 7 characters and must stand right before the comma. The test for a comma
        // below 7 keeps comma - 7 from wrapping around. "data:;base64,AAAA", with no media type,
        // passes.
        if (comma == std::string::npos || comma < 7 || uri.compare(comma - 7, 7, ";base64") != 0) {
            *error = name + "'s data URI is not base64";
            return false;
        }
        auto bytes = std::make_shared<std::string>();
        // Four characters carry three bytes. This is an estimate for the reservation; the real
        // length is compared with the declared one at the end.
        bytes->reserve((uri.size() - comma) / 4 * 3);
        uint32_t bits = 0;
        int held = 0;
        size_t at = comma + 1;
        for (; at < uri.size() && uri[at] != '='; ++at) {
            const char c = uri[at];
            const int digit = c >= 'A' && c <= 'Z'   ? c - 'A'
                              : c >= 'a' && c <= 'z' ? c - 'a' + 26
                              : c >= '0' && c <= '9' ? c - '0' + 52
                              : c == '+'             ? 62
                              : c == '/'             ? 63
                                                     : -1;
            if (digit < 0) {
                *error = name + "'s data URI holds " + Quoted(std::string(1, c)) + ", which base64 does not";
                return false;
            }
            // Six bits come in per character, and a byte goes out once eight are held. "TWE=" is
            // 19, 22, 4: after two digits 12 bits are held and 77 goes out, leaving 4; the third
            // makes 10, 97 goes out, and the last 2 bits are dropped. Old bits run off the top of
            // the unsigned value, and the mask hides those still there.
            bits = (bits << 6) | static_cast<uint32_t>(digit);
            if ((held += 6) >= 8) {
                held -= 8;
                bytes->push_back(static_cast<char>((bits >> held) & 0xFFu));
            }
        }
        // The loop stopped at the first '=' or at the end of the text, and from there nothing but
        // '=' may follow. Text without padding passes, as the search then finds nothing.
        if (uri.find_first_not_of('=', at) != std::string::npos) {
            *error = name + "'s data URI holds more after its padding";
            return false;
        }
        // The length has to match exactly, unlike a BIN chunk, which may be longer than its
        // buffer.
        if (bytes->size() != declared) {
            *error = name + " declares " + std::to_string(declared) + " bytes, but its data URI holds " +
                     std::to_string(bytes->size());
            return false;
        }
        return Keep(std::move(bytes), error);
    }

    bool Keep(std::shared_ptr<std::string> bytes, std::string* error) {
        // total_ never exceeds kMostBufferBytes, so the subtraction cannot wrap, whereas a sum of
        // the two sizes might.
        if (bytes->size() > kMostBufferBytes - total_) {
            *error = "its buffers hold more than " + std::to_string(kMostBufferBytes) + " bytes together";
            return false;
        }
        total_ += bytes->size();
        // This must come before the move, which empties the pointer. The string itself stays where
        // it is when its pointer moves, so the entry in `buffers` remains good as long as `held`
        // keeps it.
        document_.buffers.push_back(*bytes);
        document_.held.push_back(std::move(bytes));
        return true;
    }

    bool FromFile(const std::string& relative, uint64_t declared, const std::string& name,
                  std::string* error);

    Document& document_;
    // folder_ is what file names are joined to; realFolder_ is what the path of an opened file is
    // compared with.
    fs::path folder_;
    fs::path realFolder_;
    // The bytes taken from data URIs and files so far. A file that several buffers share counts
    // once.
    uint64_t total_ = 0;
    // The files read, by their device and inode: a file that several buffers name is read once.
    std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<const std::string>> files_;
};

// The file is opened once; what was opened is checked (a regular file, inside the folder once
// every link is followed) and read, so a link swapped in between cannot lead elsewhere.
bool BufferReader::FromFile(const std::string& relative, uint64_t declared, const std::string& name,
                            std::string* error) {
    // `relative` comes from PathOf, so it has no ".." left and cannot climb out of the folder by
    // its text.
    const std::string path = platform::Utf8FromPath(folder_ / platform::PathFromUtf8(relative));
    const std::string shown = tools::TerminalText(path);
    platform::InputFile file;
    int code = 0;
    if (!file.Open(path, &code)) {
        *error = "cannot open " + shown + ": " + std::strerror(code);
        return false;
    }
    if (file.status().kind != platform::FileKind::kRegular) {
        *error = "cannot read " + shown + ": it is " + tools::KindText(file.status().kind) + ", not a file";
        return false;
    }
    fs::path where;
    std::string reason;
    if (!file.FinalPath(&where, &reason)) {
        *error = "cannot read " + shown + ": where it leads cannot be told (" + reason + ")";
        return false;
    }
    // From /m/a, the file /m/a/x.bin gives "x.bin", and /m/b/x.bin gives "../b/x.bin", which is
    // refused. The result is empty when no relative path exists, as between two drives, and that
    // must be asked before its first element is read. Comparing a whole element lets a file named
    // "..x.bin" through.
    const fs::path within = where.lexically_relative(realFolder_);
    if (within.empty() || *within.begin() == "..") {
        *error = "refused to read " + shown + ": it lies outside the glTF file's folder";
        return false;
    }
    const uint64_t size = file.status().size;
    // A file longer than declared is refused too, not cut. Since the size is compared before
    // memory is taken, a large byteLength alone reserves nothing.
    if (size != declared) {
        *error = "cannot read " + shown + ": " + std::to_string(size) + " bytes, " +
                 (size > declared ? "more than the " : "not the ") + std::to_string(declared) +
                 (size > declared ? " it may hold" : " " + name + " declares");
        return false;
    }
    // The path is noted before the lookup of known files, so a file that two buffers name is
    // listed twice, though it is read once.
    document_.files.push_back(path);
    const std::pair<uint64_t, uint64_t> identity{file.status().device, file.status().inode};
    const auto known = files_.find(identity);
    // Two names of one file, through a link for instance, share device and inode. The size is
    // compared as well, because the file may have changed between the two openings; it is then
    // read again.
    if (known != files_.end() && known->second->size() == size) {
        document_.buffers.push_back(*known->second);
        document_.held.push_back(known->second);
        return true;
    }
    // Tested before the string is made, so a file over the limit costs no memory. That is why this
    // path does its own counting instead of going through Keep, which gets bytes that already
    // exist.
    if (size > kMostBufferBytes - total_) {
        *error = "its buffers hold more than " + std::to_string(kMostBufferBytes) + " bytes together";
        return false;
    }
    // Its length tells ReadExactly how many bytes to expect.
    auto bytes = std::make_shared<std::string>(static_cast<size_t>(size), '\0');
    if (!ReadExactly(&file, shown, bytes.get(), error)) {
        return false;
    }
    total_ += size;
    files_.emplace(identity, bytes);
    document_.buffers.push_back(*bytes);
    document_.held.push_back(std::move(bytes));
    return true;
}

// An empty list counts as finite, so parts of a pose that are absent pass.
bool Finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

// The index must be that of an existing node, as the name is read without a test.
std::string NodeName(const tinygltf::Model& model, size_t node) {
    return "node " + std::to_string(node) + " (" + Quoted(model.nodes[node].name) + ")";
}

// A node's pose: the sizes glTF gives, a matrix or the parts, finite, affine, a rotation.
bool CheckNodePose(const tinygltf::Model& model, size_t index, std::string* error) {
    const tinygltf::Node& node = model.nodes[index];
    // An empty vector means that the node does not give that part. A matrix is stored column by
    // column, so the last row tested further down is made of the elements 3, 7, 11 and 15.
    const bool sized = (node.matrix.empty() || node.matrix.size() == 16) &&
                       (node.translation.empty() || node.translation.size() == 3) &&
                       (node.rotation.empty() || node.rotation.size() == 4) &&
                       (node.scale.empty() || node.scale.size() == 3);
    if (!sized) {
        *error = NodeName(model, index) +
                 " has a matrix of other than 16 numbers, or a translation, rotation or scale of the "
                 "wrong size";
        return false;
    }
    if (!node.matrix.empty() && !(node.translation.empty() && node.rotation.empty() && node.scale.empty())) {
        *error = NodeName(model, index) + " has both a matrix and a translation, rotation or scale";
        return false;
    }
    if (!Finite(node.matrix) || !Finite(node.translation) || !Finite(node.rotation) || !Finite(node.scale)) {
        *error = NodeName(model, index) + " has a pose with a number that is not finite";
        return false;
    }
    // glTF's matrices are affine; one that is not would be read without its last row.
    if (node.matrix.size() == 16 &&
        (node.matrix[3] != 0 || node.matrix[7] != 0 || node.matrix[11] != 0 || node.matrix[15] != 1)) {
        *error = NodeName(model, index) + " has a matrix whose last row is not (0, 0, 0, 1)";
        return false;
    }
    // The nested hypot is the length of all four numbers, without the overflow that squaring large
    // ones could bring. The rotation need not have unit length: (0, 0, 0, 2) passes. One near zero
    // is refused, since no direction can be had from it by normalising.
    if (node.rotation.size() == 4 && !(std::hypot(std::hypot(node.rotation[0], node.rotation[1]),
                                                  std::hypot(node.rotation[2], node.rotation[3])) > 1e-6)) {
        *error = NodeName(model, index) + " has a rotation of length zero";
        return false;
    }
    return true;
}

// One node's children (each a node of its own parent's, recorded in `parents`), its camera and
// its pose.
bool CheckNode(const tinygltf::Model& model, size_t parent, std::vector<int>* parents, std::string* error) {
    // `parents` must have an entry for each node and hold -1 where no parent is known yet;
    // CheckNodes prepares it and calls this for one node after another.
    const std::vector<tinygltf::Node>& nodes = model.nodes;
    const tinygltf::Node& node = nodes[parent];
    for (int child : node.children) {
        // The range is tested before the child is used as an index. An entry other than -1 means
        // the child is taken, by another node or by this one listing it twice: if nodes 0 and 1
        // both list node 2, node 1 is refused. A node that lists itself is caught here; longer
        // loops are left to CheckAncestry.
        if (child < 0 || static_cast<size_t>(child) >= nodes.size() ||
            (*parents)[static_cast<size_t>(child)] != -1 || static_cast<size_t>(child) == parent) {
            *error = NodeName(model, parent) + " has a child that is missing or not its own";
            return false;
        }
        (*parents)[static_cast<size_t>(child)] = static_cast<int>(parent);
    }
    // -1 is how tinygltf marks a node without a camera.
    if (node.camera < -1 || (node.camera >= 0 && static_cast<size_t>(node.camera) >= model.cameras.size())) {
        *error = NodeName(model, parent) + " names camera " + std::to_string(node.camera) +
                 ", but the file has " + std::to_string(model.cameras.size());
        return false;
    }
    return CheckNodePose(model, parent, error);
}

// No node is its own ancestor.
bool CheckAncestry(const tinygltf::Model& model, const std::vector<int>& parents, std::string* error) {
    const std::vector<tinygltf::Node>& nodes = model.nodes;
    // Each node is walked up once: a walk stops at a node already known to reach a root.
    enum : unsigned char { kUnknown, kOnThisWalk, kReachesARoot };
    // Following parents is a plain chain, since CheckNode lets no node have two. The states keep
    // the whole search linear in the number of nodes, even for one long chain.
    std::vector<unsigned char> state(nodes.size(), kUnknown);
    std::vector<int> walk;
    for (size_t start = 0; start < nodes.size(); ++start) {
        walk.clear();
        int at = static_cast<int>(start);
        // With parents {1, 0}, the walk from node 0 marks 0 and 1 and comes back to 0, which is
        // still marked as on this walk, so node 0 is its own ancestor.
        while (at != -1 && state[static_cast<size_t>(at)] == kUnknown) {
            state[static_cast<size_t>(at)] = kOnThisWalk;
            walk.push_back(at);
            at = parents[static_cast<size_t>(at)];
        }
        // Such a mark can come from the current walk alone, because the loop below turns the marks
        // of each finished walk into kReachesARoot. Without that step, a later walk that met an
        // earlier one would be taken for a loop.
        if (at != -1 && state[static_cast<size_t>(at)] == kOnThisWalk) {
            *error = NodeName(model, static_cast<size_t>(at)) + " is its own ancestor";
            return false;
        }
        for (int node : walk) {
            state[static_cast<size_t>(node)] = kReachesARoot;
        }
    }
    return true;
}

bool CheckScenes(const tinygltf::Model& model, const std::vector<int>& parents, std::string* error) {
    // `parents` must be complete by now, as the test for roots relies on it. A default scene of -1
    // means that the file names none.
    const std::vector<tinygltf::Node>& nodes = model.nodes;
    // The scenes are not read, but a file whose scenes name what is not there is not glTF.
    if (model.defaultScene < -1 || model.defaultScene >= static_cast<int>(model.scenes.size())) {
        *error = "its scene " + std::to_string(model.defaultScene) + " does not exist (the file has " +
                 std::to_string(model.scenes.size()) + ")";
        return false;
    }
    for (size_t scene = 0; scene < model.scenes.size(); ++scene) {
        for (int node : model.scenes[scene].nodes) {
            if (node < 0 || static_cast<size_t>(node) >= nodes.size() ||
                parents[static_cast<size_t>(node)] != -1) {
                *error = "scene " + std::to_string(scene) + " names node " + std::to_string(node) +
                         ", which is missing or not a root";
                return false;
            }
        }
    }
    return true;
}

bool CheckNodes(Document* document, std::string* error) {
    const tinygltf::Model& model = document->model;
    // -1 stands for a root, and the nodes that no other claims keep it.
    document->parents.assign(model.nodes.size(), -1);
    for (size_t parent = 0; parent < model.nodes.size(); ++parent) {
        if (!CheckNode(model, parent, &document->parents, error)) {
            return false;
        }
    }
    // Both checks wait for the loop to end, because a node's parent may come later in the file
    // than the node itself.
    return CheckAncestry(model, document->parents, error) && CheckScenes(model, document->parents, error);
}

}  // namespace

// Scans the raw text for open brackets and needs no memory for it, so it can run before the
// parser. It does not judge whether the JSON is valid: mismatched brackets are left to the parser.
// With a limit of 2, [[1]] passes and [[[ fails, while ["[[["] counts as depth 1.
bool NestingWithin(std::string_view json, size_t deepest) {
    size_t depth = 0;
    bool inString = false;
    for (size_t at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (inString) {
            // The character after a backslash is skipped, so that \" does not end the string.
            if (c == '\\') {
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
            // The test for a depth above 0 keeps a stray closing bracket from wrapping the
            // unsigned count round to a huge value.
            --depth;
        }
    }
    return true;
}

bool LoadDocument(const std::string& path, Document* document, std::string* error) {
    std::string bytes;
    if (!tools::ReadInputFile(path, kLargestGltfFile, &bytes, error)) {
        return false;
    }
    std::error_code failure;
    // Made absolute first, because a bare "a.gltf" has an empty parent path; this way it gives the
    // current folder.
    const fs::path folder = fs::absolute(platform::PathFromUtf8(path), failure).parent_path();
    // The path is put in front here, since the function that works on bytes knows the folder and
    // not the file's name.
    if (!LoadDocumentFromBytes(std::move(bytes), platform::Utf8FromPath(folder), document, error)) {
        *error = tools::TerminalText(path) + ": " + *error;
        return false;
    }
    return true;
}

// A failure in the early checks leaves *document as it was; a later one can leave it partly
// filled. It is fit for use only after true.
bool LoadDocumentFromBytes(std::string bytes, const std::string& folder, Document* document,
                           std::string* error) {
    // Returns false so that a caller can report and leave in one statement. It is for faults of
    // the glTF itself.
    auto refuse = [&](const std::string& problem) {
        *error = "not a glTF file that can be read: " + problem;
        return false;
    };
    // Held as it is: a BIN chunk's bytes are read where they lie.
    const auto whole = std::make_shared<const std::string>(std::move(bytes));
    const bool binary = LooksLikeGlb(*whole);
    GlbParts parts;
    std::string problem;
    // The parts are taken from *whole, so that string must stay in place while they are in use;
    // `held` shares it when a buffer is the BIN chunk.
    if (binary && !SplitGlb(*whole, &parts, &problem)) {
        return refuse(problem);
    }
    // In a .gltf the whole file is the JSON.
    const std::string_view text = binary ? parts.json : std::string_view(*whole);
    // This comes before the parse, so text nested too deeply never reaches the parser.
    if (!NestingWithin(text, kDeepestJsonNesting)) {
        return refuse("its JSON nests arrays and objects deeper than " + std::to_string(kDeepestJsonNesting) +
                      " levels, which no glTF needs");
    }
    json root;
    try {
        // parse throws on bad text, and the handler turns that into an ordinary refusal.
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& failure) {
        return refuse(std::string("not valid JSON: ") + Shown(failure.what()));
    }
    if (!CheckJson(root, &problem)) {
        return refuse(problem);
    }
    KeepChannelsWithoutNode(&root);
    *document = Document{};
    bool malformed = false;
    BufferReader buffers(folder, document);
    // Has to come before "buffers" is erased, and after CheckJson, whose checks cover the lengths
    // read here.
    if (!buffers.Read(root, binary, parts, whole, &problem, &malformed)) {
        // The comma expression sets the error without the "not a glTF file" prefix and yields
        // false: the glTF may be in order when a file it names cannot be read.
        return malformed ? refuse(problem) : (*error = problem, false);
    }
    // Views and textures keep their indices into these two arrays. Those were checked against the
    // counts while the arrays were still there, so this must not move up.
    root.erase("buffers");
    root.erase("images");
    const std::string parsed = root.dump();
    // Swapping with an empty value frees the tree now, so it does not lie in memory beside the
    // text and the model that tinygltf builds.
    json().swap(root);

    tinygltf::TinyGLTF loader;
    // The callbacks must be in place before the load. The null at the end is the user pointer,
    // which none of the four functions looks at.
    loader.SetFsCallbacks({NoFileExists, KeepPath, RefuseRead, RefuseWrite, nullptr});
    std::string warning;
    if (!loader.LoadASCIIFromString(&document->model, &problem, &warning, parsed.data(),
                                    static_cast<unsigned int>(parsed.size()), "")) {
        // If the loader fails without an error text, its warning is shown instead.
        return refuse(ShownLines(problem.empty() ? warning : problem));
    }
    if (!CheckNodes(document, &problem)) {
        return refuse(problem);
    }
    return true;
}

// Gives -1 both when no node has the name and when several do, with the error set in either case.
// glTF does not require names to be unique, so the search goes on after a match to notice a second
// one.
int FindNode(const Document& document, const std::string& name, std::string* error) {
    int found = -1;
    const std::vector<tinygltf::Node>& nodes = document.model.nodes;
    for (size_t node = 0; node < nodes.size(); ++node) {
        if (nodes[node].name != name) {
            continue;
        }
        if (found != -1) {
            *error = "more than one node is named " + Quoted(name);
            return -1;
        }
        found = static_cast<int>(node);
    }
    if (found == -1) {
        std::vector<std::string> names;
        // At most one name more than the limit is copied, so a file with very many nodes does not
        // have them all copied for a message; their full number is passed on separately.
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
