// Attribute trees for the development host's entities, in the host's node layout, with a
// codec that interns every name it is asked about.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/attributes.h"

namespace devhost {

class InterningCodec : public NameCodec {
public:
    InterningCodec();
    const char* CodeToName(uint32_t code) override;
    uint32_t PrefixToCode(const char* text, uint32_t length) override;
    uint32_t NameToCode(const char* text) override;

    uint32_t Intern(const std::string& name);
    // The name of a code, without counting a conversion.
    const std::string& NameOf(uint32_t code) const;
    uint64_t codeToNameCalls = 0;
    uint64_t conversions = 0;

private:
    // A deque keeps every name where it is, so texts handed out stay valid.
    std::deque<std::string> names_;
    std::unordered_map<std::string, uint32_t> codes_;
};

// One entity's tree. Nodes stay at their addresses for the tree's life.
class AttributeTree {
public:
    explicit AttributeTree(InterningCodec* codec);
    AttributeTree(const AttributeTree&) = delete;
    AttributeTree& operator=(const AttributeTree&) = delete;

    Attributes* root() { return &root_->node; }

    // Adds a child named `name` under `parent` (always a new child, even when one of that name
    // exists), with a value or none.
    Attributes* AddChild(Attributes* parent, const std::string& name);
    void SetValue(Attributes* node, const char* value);
    // The node at the dotted path, made where missing, with its value set.
    Attributes* Set(const std::string& path, const std::string& value);
    // The node at the dotted path, first match by name at each level, or null.
    Attributes* Find(const char* path);
    Attributes* Find(const std::string& path) { return Find(path.c_str()); }

private:
    struct Node {
        Attributes node{};
        std::vector<Attributes*> children;
        std::unique_ptr<char[]> value;
    };
    Node* NodeOf(Attributes* node);
    Attributes* ChildNamed(Attributes* parent, const std::string& name);
    Attributes* Walk(const char* path);

    InterningCodec* codec_;
    std::deque<Node> nodes_;
    std::unordered_map<Attributes*, Node*> owners_;
    Node* root_;
    // Grows with every new node; the cached lookup below is valid for one version.
    uint64_t version_ = 1;
    uint64_t lastVersion_ = 0;
    std::string lastPath_;
    Attributes* lastNode_ = nullptr;
};

}  // namespace devhost
