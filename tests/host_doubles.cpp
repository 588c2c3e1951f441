/*
 * Fakes the host that entity tests run against and builds attribute trees in memory. Variadic host
 * calls are flattened into fixed-argument mock calls that expectations can match, while
 * allocations go by default to a ledger that the fixture's destructor checks. Tree nodes store
 * names as codes, which the codec hands out on first use.
 */
#include "tests/host_doubles.h"

#include <cstdio>
#include <cstring>

#include "common_h/host_pointers.h"

using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

void PrintTo(const EntityId& id, std::ostream* out) {
    *out << "EntityId{";
    for (int word = 0; word < 6; ++word) {
        *out << (word != 0 ? "," : "") << id.words[word];
    }
    *out << "}";
}

EntityId MakeId(uint32_t seed) {
    EntityId id;
    for (uint32_t word = 0; word < 6; ++word) {
        // Seed 3 gives words 300 to 305, so small distinct seeds share no word.
        id.words[word] = seed * 100 + word;
    }
    return id;
}

MockCore::MockCore() {
    fileService = nullptr;
    ON_CALL(*this, Allocate(_, _, _))
        .WillByDefault(Invoke([this](uint32_t size, const char* file, int32_t line) {
            return ledger.Allocate(size, file, line);
        }));
    ON_CALL(*this, Free(_)).WillByDefault(Invoke([this](void* block) { ledger.Free(block); }));
}

uint32_t MockCore::SendEntityMessage(EntityId id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t code = 0;
    std::string text;
    const std::string layout = format != nullptr ? format : "";
    // Arguments can be read only when their types are known, so any other format, including null,
    // is reported with code 0 and empty text.
    if (layout == kModelLocatorMessageFormat) {
        code = va_arg(arguments, int32_t);
        text = va_arg(arguments, const char*);
    }
    va_end(arguments);
    SentMessage(id, layout, code, text);
    return 0;
}

void MockSystem::Trace(const char* format, ...) {
    // Output beyond 1023 characters is cut before it reaches TraceLine.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    TraceLine(format, line);
}

HostDoublesTest::HostDoublesTest() {
    core.fileService = &files;
    // The test's own entities are built on the Entity base and call back through these; a test
    // linked with the module shares them with it.
    CorePointer = &core;
    SystemPointer = &system;
    // nextId is read at call time, so a test can change it between calls; until then every call
    // returns the same id.
    ON_CALL(system, NewEntityId()).WillByDefault(Invoke([this] { return nextId; }));
}

HostDoublesTest::~HostDoublesTest() {
    EXPECT_EQ(core.ledger.LiveCount(), 0u) << core.ledger.Report();
    EXPECT_EQ(core.ledger.BadFrees(), 0u);
}

const char* TreeCodec::CodeToName(uint32_t code) {
    ++codeToNameCalls;
    // A code outside the table throws std::out_of_range.
    return names.at(code).c_str();
}

uint32_t TreeCodec::PrefixToCode(const char* text, uint32_t length) {
    ++prefixCalls;
    return Code(std::string(text, length));
}

uint32_t TreeCodec::NameToCode(const char* text) {
    ++nameCalls;
    return Code(text);
}

// A name's code is its index. From an empty table, "root" gets 0, "a" gets 1, and "root" again
// returns 0.
uint32_t TreeCodec::Code(const std::string& name) {
    for (size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name) {
            return static_cast<uint32_t>(index);
        }
    }
    names.push_back(name);
    return static_cast<uint32_t>(names.size() - 1);
}

Tree::Tree(TreeCodec* codec) : codec_(codec) {
    nodes_.push_back(std::make_unique<Attributes>());
    *nodes_.back() = Attributes{codec_, 0, codec_->Code("root"), nullptr, nullptr};
}

// A codec passed here is only stored in the node; the name's code still comes from the tree's own
// codec.
Attributes* Tree::Add(Attributes* parent, const std::string& name, const char* value, NameCodec* codec) {
    nodes_.push_back(std::make_unique<Attributes>());
    Attributes* node = nodes_.back().get();
    char* text = nullptr;
    if (value != nullptr) {
        // Each string has its own heap object, so the node's text pointer survives growth of
        // values_.
        values_.push_back(std::make_unique<std::string>(value));
        text = &(*values_.back())[0];
    }
    *node = Attributes{codec != nullptr ? codec : codec_, 0, codec_->Code(name), text, nullptr};
    std::vector<Attributes*>* list = nullptr;
    for (auto& existing : children_) {
        // A parent's list is recognised by its array address; a first child matches none and gets
        // a new list.
        if (!existing->empty() && existing->data() == parent->Children) {
            list = existing.get();
        }
    }
    if (list == nullptr) {
        children_.push_back(std::make_unique<std::vector<Attributes*>>());
        list = children_.back().get();
    }
    list->push_back(node);
    // push_back may move the array, so the parent's pointer must be refreshed after every
    // addition.
    parent->Children = list->data();
    parent->ChildCount = static_cast<uint32_t>(list->size());
    return node;
}
