// Attribute trees of any shape and names, with FindAClass, GetAttribute and IsServer on them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common_h/attributes.h"
#include "common_h/entity.h"
#include "common_h/host_pointers.h"
#include "devhost/dev_host.h"
#include "fuzz_input.h"

namespace {

// The module's entity base on the character's tree: the development host's own entities
// answer IsServer without reading a tree.
class ProbeEntity : public EntityBase {
public:
    // `release` is declared first so that its own destructor runs last, after ~ProbeEntity has
    // ended the object.
    void Destroy(uint32_t flags) override {
        ReleaseOnExit release(this, flags);
        this->~ProbeEntity();
    }
};

const char* const kNames[] = {"Server", "server", "SERVER", "act",       "type",      "Act",
                              "",       ".",      "a.b",    "\xC9t\xC9", "\xE9t\xE9", "x"};

std::string Name(FuzzInput& input) {
    const uint8_t pick = input.Byte();
    // A pick below 200 takes a name from the table, so 13 gives entry 1, "server". Higher picks
    // read up to 6 raw bytes.
    return pick < 200 ? kNames[pick % (sizeof(kNames) / sizeof(kNames[0]))] : input.Bytes(6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    devhost::DevHost host(".");
    // The framework calls back through the development host's objects, as a loaded module would.
    CorePointer = host.core();
    SystemPointer = host.system();
    EntityId entity;
    host.CreateEntity(&entity, "character");
    // With the low bit clear no attributes are added, and the checks below allow for a null root.
    const uint8_t shape = input.Byte();
    if ((shape & 1) != 0) {
        devhost::AttributeTree& tree = host.AttributesOf(entity);
        std::vector<Attributes*> nodes = {tree.root()};
        const size_t count = input.Byte() % 24;
        for (size_t index = 0; index < count; ++index) {
            // The parent may be any node made so far, so the tree can become a chain, a star or a
            // mix. The list starts with the root and is never empty.
            Attributes* parent = nodes[input.Byte() % nodes.size()];
            Attributes* child = tree.AddChild(parent, Name(input));
            // One in four values of the low two bits leaves the child without a value. A value
            // ends at its first zero byte.
            if ((input.Byte() & 3) != 0) {
                tree.SetValue(child, input.Bytes(12).c_str());
            }
            nodes.push_back(child);
        }
    }
    Attributes* root = host.EntityObject(entity)->AttributesPointer;
    // The memory comes from the host's allocator, and Destroy has to give it back before the count
    // at the end.
    Entity* object = new (host.core()->Allocate(sizeof(ProbeEntity), __FILE__, __LINE__)) ProbeEntity();
    object->AttributesPointer = root;
    const std::string path = input.Bytes(24);
    const std::string name = input.Bytes(12);
    if (root != nullptr) {
        Attributes* found = FindAClass(root, root, path.c_str());
        if (found != nullptr && found->Codec == nullptr) {
            std::abort();
        }
        // An empty path must give the starting node itself, and a null start must give null
        // whatever the path.
        if (FindAClass(root, root, "") != root || FindAClass(root, nullptr, path.c_str()) != nullptr) {
            std::abort();
        }
        const char* value = GetAttribute(root, name.c_str());
        if (value != nullptr) {
            (void)std::strlen(value);
        }
    }
    // The first call settles the answer. With a tree, the pending flag must then be clear, a
    // second call must agree, and IsClient must say the opposite.
    const bool first = object->IsServer();
    if (root != nullptr &&
        (object->ServerFlagPending || object->IsServer() != first || object->IsClient() == first)) {
        std::abort();
    }
    // The probe goes first, as it points at attributes that belong to the character. After both
    // steps no allocation may be left.
    object->Destroy(kDestroyFreesMemory);
    host.DestroyAllEntities();
    if (host.ledger().LiveCount() != 0) {
        std::abort();
    }
    return 0;
}
