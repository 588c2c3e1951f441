/*
 * Finds nodes and values in a host attribute tree by name. A path lookup turns each component into
 * a code and goes down one level per dot, while a value lookup compares child names as text
 * through each child's own codec.
 */
#include "common_h/attributes.h"

#include <cstring>

namespace {

Attributes* FirstChildWithCode(Attributes* parent, uint32_t code) {
    for (uint32_t index = 0; index < parent->ChildCount; ++index) {
        Attributes* child = parent->Children[index];
        if (child->NameCode == code) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

Attributes* FindAClass(Attributes* node, Attributes* root, const char* path) {
    // A walk, not a recursion: a path of many components must not grow the stack.
    while (root != nullptr && path != nullptr) {
        // An empty rest of the path means the node reached so far, so "Server." finds the same
        // node as "Server".
        if (*path == '\0') {
            return root;
        }
        const char* dot = std::strchr(path, '.');
        if (dot == nullptr) {
            return FirstChildWithCode(root, node->Codec->NameToCode(path));
        }
        const uint32_t code = node->Codec->PrefixToCode(path, static_cast<uint32_t>(dot - path));
        root = FirstChildWithCode(root, code);
        path = dot + 1;
    }
    return nullptr;
}

// A null result can mean a null name, no such child, or a child whose Value is null.
const char* GetAttribute(Attributes* node, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (uint32_t index = 0; index < node->ChildCount; ++index) {
        Attributes* child = node->Children[index];
        if (EqualIgnoringAsciiCase(name, child->Codec->CodeToName(child->NameCode))) {
            return child->Value;
        }
    }
    return nullptr;
}
