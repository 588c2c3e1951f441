// Every slot of the module's tables called by its place, through plain function pointers, as a
// host built by another compiler calls them. Linked with the module: a descriptor is built in
// the host's memory here to call its destroy slot, and the clock is read from the rig.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "common_h/entity.h"
#include "devhost/models.h"
#include "host/host_abi.h"
#include "module/class_descriptor_base.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"
#include "tests/loaded_module.h"

using ::testing::_;
using ::testing::Return;
using ::testing::StrEq;

namespace {

// GCC calls thiscall on a plain function pointer "non-class", yet applies it: the object goes
// in ECX, as a member call from another compiler puts it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wattributes"
#endif

// Calls an operation the way a foreign host does: it reads the table pointer from the object's
// first word, takes the entry at the given place and passes the object as first argument. The
// compiler cannot check the signature, so result and argument types must match the slot exactly;
// types not spelled out are deduced from the values, which is why callers write 5u rather than 5.
template <typename Result, typename... Arguments>
Result CallSlot(void* object, int slot, Arguments... arguments) {
    using Slot = Result(HOST_THISCALL*)(void*, Arguments...);
    // The table is found only if the pointer addresses the part of the object that begins with it.
    // Callers therefore convert to the interface type first and to void* afterwards.
    void* const* table = *static_cast<void* const* const*>(object);
    Slot function;
    // Copies the bytes because a table entry is an object pointer here, and a direct conversion to
    // a function pointer is not guaranteed by the language.
    std::memcpy(&function, &table[slot], sizeof(function));
    return function(object, arguments...);
}

class TableOrderTest : public HostDoublesTest {
protected:
    // Builds the object in memory from the ledger, so that its block can later go back to the same
    // ledger, either through the object's own destroy slot or directly.
    template <typename T>
    T* Build() {
        void* memory = core.ledger.Allocate(sizeof(T), __FILE__, __LINE__);
        return new (memory) T();
    }
    // Slots 6 to 19 are the Entity's own in every entity class.
    void CheckSharedSlots(Entity* entity) {
        void* object = entity;
        CallSlot<void>(object, 5, 1u, 2u, 3u);
        EXPECT_TRUE((CallSlot<bool>(object, 6, 5u)));
        EXPECT_TRUE((CallSlot<bool>(object, 7, 5u)));
        EXPECT_EQ((CallSlot<uint32_t>(object, 8, 5u)), 0u);

        // Only the addresses of these three matter. Being distinct, they show that slots 9, 10 and
        // 11 each ask for their own service and return what the host gave.
        int render = 0, geometry = 0, collide = 0;
        EXPECT_CALL(system, GetService(StrEq(kRenderServiceName))).WillOnce(Return(&render));
        EXPECT_CALL(system, GetService(StrEq(kGeometryServiceName))).WillOnce(Return(&geometry));
        EXPECT_CALL(system, GetService(StrEq(kCollideServiceName))).WillOnce(Return(&collide));
        EXPECT_EQ(CallSlot<void*>(object, 9), static_cast<void*>(&render));
        EXPECT_EQ(CallSlot<void*>(object, 10), static_cast<void*>(&geometry));
        EXPECT_EQ(CallSlot<void*>(object, 11), static_cast<void*>(&collide));

        // Setting the flag through slot 12 also leaves no change pending.
        CallSlot<void>(object, 12, true);
        EXPECT_TRUE(entity->ServerFlag);
        EXPECT_FALSE(entity->ServerFlagPending);
        EXPECT_TRUE(CallSlot<bool>(object, 13));
        EXPECT_FALSE(CallSlot<bool>(object, 14));
        // The field is changed directly, past slot 12, to show that slots 13 and 14 read it afresh
        // and answer with opposite values.
        entity->ServerFlag = false;
        EXPECT_FALSE(CallSlot<bool>(object, 13));
        EXPECT_TRUE(CallSlot<bool>(object, 14));

        entity->HostValue = 4321;
        EXPECT_EQ(CallSlot<uint32_t>(object, 15), 4321u);
        CallSlot<void>(object, 16, 99u);
        EXPECT_EQ(entity->HostValue, 99u);
        // Slots 17 and 18 are called for their place in the table; what can be seen of them is
        // that they return and leave HostValue at 99.
        CallSlot<void>(object, 17);
        CallSlot<void>(object, 18);
        EXPECT_EQ(entity->HostValue, 99u);
    }
};

TEST_F(TableOrderTest, EntitySlots) {
    PlainEntity* entity = Build<PlainEntity>();
    void* object = entity;
    EXPECT_TRUE(CallSlot<bool>(object, 1));
    CallSlot<void>(object, 2, 16u);
    CallSlot<void>(object, 3, 16u);
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).Times(0);
    // Message* is spelled out because deduction would give MockMessage*, which is not the slot's
    // parameter type. The extra parentheses keep the comma between the template arguments from
    // splitting the macro's arguments.
    EXPECT_EQ((CallSlot<uint32_t, Message*>(object, 4, &message)), 0u);
    CheckSharedSlots(entity);

    EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
    // Bit 0 is set in the call below, so the slot must also return the memory, at the address the
    // object was built at.
    EXPECT_CALL(core, Free(object)).WillOnce([this](void* block) { core.ledger.Free(block); });
    CallSlot<void>(object, 0, 1u);
}

TEST_F(TableOrderTest, ShotrigSlots) {
    Entity* entity = ClassListHead->CreateInstance();
    ClassListHead->ClearReferences();
    // The rig's own fields are read through this pointer, while the slots are called through the
    // Entity pointer.
    Shotrig* rig = static_cast<Shotrig*>(entity);
    void* object = entity;

    MockRender render;
    FakeCollide collide;
    EXPECT_CALL(core, CreateService(StrEq(kRenderServiceName))).WillOnce(Return(&render));
    EXPECT_CALL(core, CreateService(StrEq(kCollideServiceName))).WillOnce(Return(&collide));
    EXPECT_CALL(core, AddToLayer(StrEq(kExecuteLayerName), nextId, 2u));
    EXPECT_TRUE(CallSlot<bool>(object, 1));

    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(0));
    EXPECT_CALL(message, ReadEntityId()).WillOnce(Return(MakeId(3))).WillOnce(Return(MakeId(4)));
    EXPECT_EQ((CallSlot<uint32_t, Message*>(object, 4, &message)), 0u);
    EXPECT_EQ(rig->modelId, MakeId(3));

    // Execute advances the clock of a loaded track; Realize leaves it.
    MemoryFiles memoryFiles;
    memoryFiles.PutTrack("two", {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    core.fileService = &memoryFiles;
    devhost::HostMessage load;
    // The fields are added in the order in which the rig reads them: the code first, then the
    // name.
    load.Integer(kLoadTrackMessageCode).Text("two");
    EXPECT_EQ((CallSlot<uint32_t, Message*>(object, 4, &load)), 0u);
    // Both slots look for the model, two requests in all. The host finds none, which shows that
    // the clock does not depend on the model being there.
    EXPECT_CALL(core, GetEntityObject(_)).Times(2).WillRepeatedly(Return(nullptr));
    CallSlot<void>(object, 2, 20u);
    // 20 ms is 0.02 s, well inside the 1/15 s pass of a two-key track, so no wrap hides the
    // advance.
    EXPECT_FLOAT_EQ(rig->playTime, 0.02f);
    CallSlot<void>(object, 3, 20u);
    EXPECT_FLOAT_EQ(rig->playTime, 0.02f);

    CheckSharedSlots(entity);

    EXPECT_CALL(core, FreeService(StrEq(kCollideServiceName))).Times(1);
    EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
    CallSlot<void>(object, 0, 1u);
}

TEST_F(TableOrderTest, ClassDescriptorSlots) {
    // Building a descriptor changes the head of the module's class list. The old head is put back
    // at once, or the list would still lead to this descriptor after its memory is returned below.
    ClassDescriptor* head = ClassListHead;
    ShotrigDescriptor* descriptor = Build<ShotrigDescriptor>();
    ClassListHead = head;
    void* object = descriptor;

    EXPECT_FALSE(CallSlot<bool>(object, 1));
    EXPECT_STREQ(CallSlot<const char*>(object, 2), kShotrigClassName);
    Entity* made = CallSlot<Entity*>(object, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(descriptor->referenceCount, 1);
    EXPECT_EQ(CallSlot<int32_t>(object, 5), 1);
    // Slot 4 lowers the count without stopping at zero: two calls take it from 1 to -1, and slot 6
    // then sets it to 0.
    CallSlot<void>(object, 4);
    CallSlot<void>(object, 4);
    EXPECT_EQ(CallSlot<int32_t>(object, 5), -1);
    CallSlot<void>(object, 6);
    EXPECT_EQ(descriptor->referenceCount, 0);
    EXPECT_FALSE(CallSlot<bool>(object, 7));
    made->Destroy(1);

    // Slot 0 destroys; even with bit 0 a descriptor's memory stays with its owner, here the ledger.
    EXPECT_CALL(core, Free(_)).Times(0);
    CallSlot<void>(object, 0, 1u);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    // The destroy slot has ended the object but kept its block, so the test returns it to the
    // ledger itself.
    core.ledger.Free(object);
}

// The host's model tables as the module calls them: the places the module relies on.
TEST_F(TableOrderTest, ModelTablesHaveTheirOperationsInPlace) {
    devhost::HostModel* model =
        new (core.ledger.Allocate(sizeof(devhost::HostModel), __FILE__, __LINE__)) devhost::HostModel(&core);
    devhost::Locator fall;
    fall.name = kFallLocatorName;
    fall.bone = 3;
    model->geometry.locators = {fall};
    // One bone, with all sixteen values 2, so that any element read through the animation table
    // below can be recognised.
    model->SetBones({std::vector<float>(16, 2.0f)});
    EXPECT_EQ(CallSlot<ModelNode*>(model, 23, 0u), &model->node);
    EXPECT_EQ(CallSlot<ModelAnimation*>(model, 26), static_cast<ModelAnimation*>(&model->animation));
    // The world matrix must begin directly behind the Entity part, with no gap; this pins the data
    // layout as the other checks pin the tables.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(model->worldMatrix),
              reinterpret_cast<const unsigned char*>(static_cast<Entity*>(model)) + sizeof(Entity));

    ModelGeometry* geometry = model->node.geometry;
    // A locator is found in two steps: slot 0 turns its name into a code, and slot 2 looks for
    // that code from a starting index. It answers 0 for the only locator present and -1 for a name
    // the model lacks.
    const uint32_t code = CallSlot<uint32_t>(geometry, 0, kFallLocatorName);
    EXPECT_EQ((CallSlot<int32_t>(geometry, 2, 0u, code)), 0);
    EXPECT_EQ((CallSlot<int32_t>(geometry, 2, 0u, CallSlot<uint32_t>(geometry, 0, kSabelLocatorName))), -1);
    LocatorRecord record;
    // Slot 4 fills the caller's record for the locator at index 0, and the bone number 3 set above
    // must come back in it.
    CallSlot<void>(geometry, 4, 0, &record);
    EXPECT_EQ(record.boneIndex, 3);
    EXPECT_EQ(CallSlot<const float*>(&model->animation, 7, 0u)[5], 2.0f);

    // The host's own model: destroyed, its memory back to the core it came from.
    EXPECT_CALL(core, Free(static_cast<void*>(model))).WillOnce([this](void* block) {
        core.ledger.Free(block);
    });
    CallSlot<void>(model, 0, 1u);
}

TEST_F(TableOrderTest, NameCodecHasItsOperationsInPlace) {
    TreeCodec codec;
    // The code comes from an ordinary member call and serves as the reference: slot 2 must turn it
    // back into the name, and slot 4 must produce it from the name.
    const uint32_t server = codec.Code(kServerAttributeName);
    EXPECT_STREQ(CallSlot<const char*>(static_cast<NameCodec*>(&codec), 2, server), kServerAttributeName);
    // Slot 3 codes only as many characters as it is told: the first three of the attribute path
    // give the same code as "act" alone.
    EXPECT_EQ((CallSlot<uint32_t>(static_cast<NameCodec*>(&codec), 3, kActionTypePath, 3u)),
              codec.Code("act"));
    EXPECT_EQ(CallSlot<uint32_t>(static_cast<NameCodec*>(&codec), 4, kServerAttributeName), server);
}

}  // namespace
