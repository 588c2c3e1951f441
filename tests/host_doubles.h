// GoogleMock doubles of the host's objects, for tests that must see an exact call sequence.
#pragma once

#include <gmock/gmock.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "common_h/attributes.h"
#include "common_h/entity.h"
#include "devhost/ledger.h"
#include "host/engine_core.h"
#include "host/file_service.h"
#include "host/message.h"
#include "host/services.h"
#include "host/system_interface.h"

void PrintTo(const EntityId& id, std::ostream* out);

EntityId MakeId(uint32_t seed);

class MockCore : public EngineCore {
public:
    // Allocate and Free go to a ledger unless a test says otherwise.
    MockCore();
    MOCK_METHOD(void*, Allocate, (uint32_t size, const char* sourceFile, int32_t sourceLine), (override));
    MOCK_METHOD(void, Free, (void* block), (override));
    MOCK_METHOD(void*, CreateService, (const char* serviceName), (override));
    MOCK_METHOD(void, FreeService, (const char* serviceName), (override));
    MOCK_METHOD(bool, CreateEntity, (EntityId * id, const char* className), (override));
    MOCK_METHOD(Entity*, GetEntityObject, (EntityId * id), (override));
    MOCK_METHOD(Attributes*, GetEntityAttribute, (EntityId * id, const char* path), (override));
    MOCK_METHOD(bool, AddToLayer, (const char* layerName, EntityId id, uint32_t priority), (override));
    // The variable arguments of a message, laid out by an "ls" format.
    uint32_t SendEntityMessage(EntityId id, const char* format, ...) override;
    MOCK_METHOD(void, SentMessage, (EntityId id, std::string format, int32_t code, std::string text));

    devhost::AllocationLedger ledger;
};

class MockSystem : public SystemInterface {
public:
    MOCK_METHOD(void, EntityCreated, (uint32_t idWord4, uint32_t idWord3), (override));
    MOCK_METHOD(void, EntityDestroyed, (uint32_t idWord4), (override));
    MOCK_METHOD(void, EntityCreating, (Entity * object), (override));
    MOCK_METHOD(EntityId, NewEntityId, (), (override));
    MOCK_METHOD(void, ExceptionRaised, (), (override));
    MOCK_METHOD(void*, GetService, (const char* serviceName), (override));
    // Formats the line and hands both the format and the line to TraceLine.
    void Trace(const char* format, ...) override;
    MOCK_METHOD(void, TraceLine, (std::string format, std::string line));
};

class MockFiles : public FileService {
public:
    MOCK_METHOD(FileHandle, Open, (const char* path, uint32_t access, uint32_t shareMode, uint32_t creation),
                (override));
    MOCK_METHOD(bool, Close, (FileHandle handle), (override));
    MOCK_METHOD(uint32_t, Seek, (FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method),
                (override));
    MOCK_METHOD(bool, Read, (FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead),
                (override));
};

class MockMessage : public Message {
public:
    MOCK_METHOD(int32_t, ReadInteger, (), (override));
    MOCK_METHOD(EntityId, ReadEntityId, (), (override));
    MOCK_METHOD(void, ReadString, (uint32_t capacity, char* buffer), (override));
};

class MockRender : public RenderService {
public:
    MOCK_METHOD(bool, SetCamera, (Vector3 eye, Vector3 target, Vector3 up), (override));
};

struct FakeCollide : CollideService {};

// An entity with nothing of its own, as the host builds one in memory it allocated.
class PlainEntity : public EntityBase {
public:
    void Destroy(uint32_t flags) override {
        ReleaseOnExit release(this, flags);
        this->~PlainEntity();
    }
};

// Mocks installed as the host objects of the test's own entities (and of the module, where a
// test links it). Calls a test does not name are allowed; NewEntityId hands out `nextId`.
class HostDoublesTest : public ::testing::Test {
protected:
    HostDoublesTest();
    ~HostDoublesTest() override;

    ::testing::NiceMock<MockCore> core;
    ::testing::NiceMock<MockSystem> system;
    ::testing::NiceMock<MockFiles> files;
    EntityId nextId = MakeId(7);
};

// A small host attribute tree built by hand, for the lookups.
class TreeCodec : public NameCodec {
public:
    const char* CodeToName(uint32_t code) override;
    uint32_t PrefixToCode(const char* text, uint32_t length) override;
    uint32_t NameToCode(const char* text) override;
    uint32_t Code(const std::string& name);

    int codeToNameCalls = 0;
    int prefixCalls = 0;
    int nameCalls = 0;
    std::vector<std::string> names;
};

class Tree {
public:
    explicit Tree(TreeCodec* codec);
    Attributes* root() { return nodes_.front().get(); }
    Attributes* Add(Attributes* parent, const std::string& name, const char* value = nullptr,
                    NameCodec* codec = nullptr);

private:
    TreeCodec* codec_;
    std::vector<std::unique_ptr<Attributes>> nodes_;
    std::vector<std::unique_ptr<std::vector<Attributes*>>> children_;
    std::vector<std::unique_ptr<std::string>> values_;
};
