// Attribute trees of any shape and names, with FindAClass, GetAttribute and IsServer on them.
#include <cstdlib>
#include <cstring>

#include "devhost/dev_host.h"
#include "fuzz_input.h"

namespace {

const char* const kNames[] = {"Server", "server", "SERVER", "act",       "type",      "Act",
                              "",       ".",      "a.b",    "\xC9t\xC9", "\xE9t\xE9", "x"};

std::string Name(FuzzInput& input) {
    const uint8_t pick = input.Byte();
    return pick < 200 ? kNames[pick % (sizeof(kNames) / sizeof(kNames[0]))] : input.Bytes(6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    devhost::DevHost host(".");
    EntityId entity;
    host.CreateEntity(&entity, "character");
    Entity* object = host.EntityObject(entity);
    const uint8_t shape = input.Byte();
    if ((shape & 1) != 0) {
        devhost::AttributeTree& tree = host.AttributesOf(entity);
        std::vector<Attributes*> nodes = {tree.root()};
        const size_t count = input.Byte() % 24;
        for (size_t index = 0; index < count; ++index) {
            Attributes* parent = nodes[input.Byte() % nodes.size()];
            Attributes* child = tree.AddChild(parent, Name(input));
            if ((input.Byte() & 3) != 0) {
                tree.SetValue(child, input.Bytes(12).c_str());
            }
            nodes.push_back(child);
        }
    }
    Attributes* root = object->AttributesPointer;
    const std::string path = input.Bytes(24);
    const std::string name = input.Bytes(12);
    if (root != nullptr) {
        Attributes* found = root->FindAClass(root, path.c_str());
        if (found != nullptr && found->Codec == nullptr) {
            std::abort();
        }
        if (root->FindAClass(root, "") != root || root->FindAClass(nullptr, path.c_str()) != nullptr) {
            std::abort();
        }
        const char* value = root->GetAttribute(name.c_str());
        if (value != nullptr) {
            (void)std::strlen(value);
        }
    }
    const bool first = object->IsServer();
    if (root != nullptr &&
        (object->ServerFlagPending || object->IsServer() != first || object->IsClient() == first)) {
        std::abort();
    }
    host.DestroyAllEntities();
    if (host.ledger().LiveCount() != 0) {
        std::abort();
    }
    return 0;
}
