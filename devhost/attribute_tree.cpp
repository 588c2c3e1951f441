/*
 * Builds attribute trees in the host's node layout and answers path lookups on them. Names are
 * interned as codes that index a name table, and trees sharing a codec share its codes. Setting a
 * path goes down by code and makes what is missing, while finding one compares text, makes nothing
 * and remembers its last answer. The pointers in the host nodes lead into storage the tree owns;
 * the codec is borrowed and must outlive the tree's use.
 */
#include "devhost/attribute_tree.h"

#include <cstring>

namespace devhost {

// Interned first, the empty name gets code 0, which the root then carries.
InterningCodec::InterningCodec() { Intern(""); }

uint32_t InterningCodec::Intern(const std::string& name) {
    auto found = codes_.find(name);
    if (found != codes_.end()) {
        return found->second;
    }
    // The code is the index the name is about to take, so it is read before the push.
    const uint32_t code = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    codes_.emplace(name, code);
    return code;
}

const std::string& InterningCodec::NameOf(uint32_t code) const {
    static const std::string kNone;
    return code < names_.size() ? names_[code] : kNone;
}

const char* InterningCodec::CodeToName(uint32_t code) {
    ++codeToNameCalls;
    return code < names_.size() ? names_[code].c_str() : "";
}

uint32_t InterningCodec::PrefixToCode(const char* text, uint32_t length) {
    ++conversions;
    // The text need not end at `length`, so a copy is cut out. An unknown name is added, so even a
    // lookup that fails can grow the table.
    return Intern(std::string(text, length));
}

uint32_t InterningCodec::NameToCode(const char* text) {
    ++conversions;
    return Intern(text);
}

AttributeTree::AttributeTree(InterningCodec* codec) : codec_(codec) {
    nodes_.emplace_back();
    root_ = &nodes_.back();
    root_->node.Codec = codec_;
    root_->node.NameCode = codec_->Intern("");
    owners_[&root_->node] = root_;
}

// Throws std::out_of_range for a node that is not of this tree.
AttributeTree::Node* AttributeTree::NodeOf(Attributes* node) { return owners_.at(node); }

Attributes* AttributeTree::AddChild(Attributes* parent, const std::string& name) {
    // Ends the life of the cached lookup, even one that found nothing, since the new node may now
    // be its answer.
    ++version_;
    nodes_.emplace_back();
    Node& child = nodes_.back();
    child.node.Codec = codec_;
    child.node.NameCode = codec_->Intern(name);
    owners_[&child.node] = &child;
    Node* owner = NodeOf(parent);
    owner->children.push_back(&child.node);
    // The push may have moved the array, so the host's pointer to it is set again each time.
    owner->node.Children = owner->children.data();
    owner->node.ChildCount = static_cast<uint32_t>(owner->children.size());
    return &child.node;
}

// The version stays as it is: the cache holds nodes, not values, so a new value does not make it
// stale.
void AttributeTree::SetValue(Attributes* node, const char* value) {
    Node* owner = NodeOf(node);
    if (value == nullptr) {
        owner->value.reset();
        node->Value = nullptr;
        return;
    }
    const size_t length = std::strlen(value);
    owner->value.reset(new char[length + 1]);
    std::memcpy(owner->value.get(), value, length + 1);
    node->Value = owner->value.get();
}

Attributes* AttributeTree::ChildNamed(Attributes* parent, const std::string& name) {
    const uint32_t code = codec_->Intern(name);
    for (uint32_t index = 0; index < parent->ChildCount; ++index) {
        if (parent->Children[index]->NameCode == code) {
            return parent->Children[index];
        }
    }
    return nullptr;
}

Attributes* AttributeTree::Set(const std::string& path, const std::string& value) {
    Attributes* node = root();
    size_t start = 0;
    while (start <= path.size()) {
        // For "a.b" the first dot is at 1, so "a" is found or made and start becomes 2; no dot
        // follows, so "b" is the last component and gets the value.
        const size_t dot = path.find('.', start);
        const std::string name =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        Attributes* child = ChildNamed(node, name);
        node = child != nullptr ? child : AddChild(node, name);
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    SetValue(node, value.c_str());
    return node;
}

Attributes* AttributeTree::Find(const char* path) {
    // The module asks for the same path every frame: the last answer stands until the tree
    // changes.
    if (lastVersion_ == version_ && std::strcmp(lastPath_.c_str(), path) == 0) {
        // A remembered null counts as an answer too. The versions start at 0 and 1, so the first
        // call cannot match the empty lastPath_ by accident.
        return lastNode_;
    }
    Attributes* node = Walk(path);
    lastPath_ = path;
    lastNode_ = node;
    lastVersion_ = version_;
    return node;
}

Attributes* AttributeTree::Walk(const char* path) {
    // Names are compared as texts, component by component, without building any.
    Attributes* node = root();
    const char* component = path;
    while (node != nullptr) {
        size_t length = 0;
        while (component[length] != '\0' && component[length] != '.') {
            ++length;
        }
        const char* dot = component[length] == '.' ? component + length : nullptr;
        // Nothing is left of the path: an empty one gives the root, and one ending in a dot gives
        // the node before that dot.
        if (length == 0 && dot == nullptr) {
            return node;
        }
        Attributes* match = nullptr;
        for (uint32_t index = 0; index < node->ChildCount && match == nullptr; ++index) {
            const std::string& name = codec_->NameOf(node->Children[index]->NameCode);
            if (name.size() == length && name.compare(0, length, component, length) == 0) {
                match = node->Children[index];
            }
        }
        // Without a match the walk ends in null, either just below for the last component or
        // through the loop condition for an earlier one.
        node = match;
        if (dot == nullptr) {
            return node;
        }
        component = dot + 1;
    }
    return nullptr;
}

}  // namespace devhost
