#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "module/class_descriptor_base.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrEq;

namespace {

class ShotrigTest : public HostDoublesTest {
protected:
    Shotrig* Make() {
        Entity* entity = ClassListHead->CreateInstance();
        ClassListHead->ClearReferences();
        return static_cast<Shotrig*>(entity);
    }
    MockRender render;
    FakeCollide collide;
};

TEST_F(ShotrigTest, DescriptorNamesTheClass) {
    EXPECT_STREQ(ClassListHead->GetName(), kShotrigClassName);
    EXPECT_STREQ(ClassListHead->GetName(), kShotrigClassName);
}

TEST_F(ShotrigTest, NewRigStartsEmpty) {
    Shotrig* rig = Make();
    EXPECT_EQ(rig->keys, nullptr);
    EXPECT_EQ(rig->keyCount, 0);
    EXPECT_EQ(rig->playTime, 0.0f);
    EXPECT_EQ(rig->modelId, EntityId{});
    EXPECT_EQ(rig->characterId, EntityId{});
    EXPECT_EQ(rig->renderService, nullptr);
    EXPECT_EQ(rig->collideService, nullptr);
    const float position[3] = {rig->cameraPosition.x, rig->cameraPosition.y, rig->cameraPosition.z};
    const float angles[3] = {rig->cameraAngles.x, rig->cameraAngles.y, rig->cameraAngles.z};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(position[axis], 0.0f);
        EXPECT_EQ(angles[axis], 0.0f);
    }
    EXPECT_EQ(rig->Id, nextId);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, InitWithBothServicesEntersTheExecuteLayerOnce) {
    Shotrig* rig = Make();
    {
        InSequence order;
        EXPECT_CALL(core, CreateService(StrEq(kRenderServiceName))).WillOnce(Return(&render));
        EXPECT_CALL(core, CreateService(StrEq(kCollideServiceName))).WillOnce(Return(&collide));
        EXPECT_CALL(core, AddToLayer(StrEq(kExecuteLayerName), nextId, kShotrigExecutePriority)).Times(1);
    }
    EXPECT_TRUE(rig->Init());
    EXPECT_EQ(rig->renderService, &render);
    EXPECT_EQ(rig->collideService, &collide);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, InitWithoutRenderRaisesAndAsksForNothingElse) {
    Shotrig* rig = Make();
    EXPECT_CALL(core, CreateService(_)).Times(0);
    EXPECT_CALL(core, CreateService(StrEq(kRenderServiceName))).WillOnce(Return(nullptr));
    EXPECT_CALL(core, AddToLayer(_, _, _)).Times(0);
    EXPECT_CALL(system, ExceptionRaised()).Times(1);
    EXPECT_CALL(system, TraceLine(_, _)).Times(2);
    EXPECT_CALL(system, TraceLine(_, std::string(kNoRenderServiceMessage))).Times(1);
    try {
        rig->Init();
        FAIL() << "Init returned";
    } catch (const _EXS& raised) {
        EXPECT_EQ(raised.code, 0);
        EXPECT_STREQ(raised.text, kNoRenderServiceMessage);
    }
    EXPECT_EQ(rig->renderService, nullptr);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, InitWithoutCollideRaisesAndKeepsTheRenderService) {
    Shotrig* rig = Make();
    EXPECT_CALL(core, CreateService(StrEq(kRenderServiceName))).WillOnce(Return(&render));
    EXPECT_CALL(core, CreateService(StrEq(kCollideServiceName))).WillOnce(Return(nullptr));
    EXPECT_CALL(core, AddToLayer(_, _, _)).Times(0);
    EXPECT_CALL(core, FreeService(_)).Times(0);
    try {
        rig->Init();
        FAIL() << "Init returned";
    } catch (const _EXS& raised) {
        EXPECT_EQ(raised.code, 0);
        EXPECT_STREQ(raised.text, kNoCollideServiceMessage);
    }
    EXPECT_EQ(rig->renderService, &render);
    EXPECT_EQ(rig->collideService, nullptr);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, DestroyBeforeInitStillReleasesCollide) {
    Shotrig* rig = Make();
    void* memory = rig;
    {
        InSequence order;
        EXPECT_CALL(core, FreeService(StrEq(kCollideServiceName))).Times(1);
        EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
        EXPECT_CALL(core, Free(memory)).WillOnce(Invoke([this](void* block) { core.ledger.Free(block); }));
    }
    rig->Destroy(1);
}

TEST_F(ShotrigTest, DestroyWithBitZeroClearKeepsTheMemory) {
    Shotrig* rig = Make();
    EXPECT_CALL(core, Free(_)).Times(0);
    rig->Destroy(0);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    core.ledger.Free(rig);
}

TEST_F(ShotrigTest, EntityPartSignsOffEvenWhenReleasingAServiceThrows) {
    Shotrig* rig = Make();
    EXPECT_CALL(core, FreeService(StrEq(kCollideServiceName))).WillOnce(Invoke([](const char*) {
        throw _EXS(5, "host");
    }));
    EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
    EXPECT_THROW(rig->Destroy(1), _EXS);
    EXPECT_EQ(core.ledger.LiveCount(), 0u);
}

// Each host call of destruction may throw _EXS: it reaches the host, every later step still
// runs, and each block goes back once.
TEST_F(ShotrigTest, AnExceptionFromAnyHostCallOfDestroyReachesTheHost) {
    enum class Throws { kFreeService, kFreeKeys, kEntityDestroyed, kFreeRig };
    for (const Throws where :
         {Throws::kFreeService, Throws::kFreeKeys, Throws::kEntityDestroyed, Throws::kFreeRig}) {
        const int label = static_cast<int>(where);
        Shotrig* rig = Make();
        void* memory = rig;
        rig->keys = static_cast<CameraKey*>(core.ledger.Allocate(2 * sizeof(CameraKey), __FILE__, __LINE__));
        rig->keyCount = 2;
        void* keys = rig->keys;
        const auto raiseAt = [where](Throws here) {
            if (where == here) {
                throw _EXS(static_cast<int32_t>(here) + 10, "host refused");
            }
        };
        EXPECT_CALL(core, FreeService(StrEq(kCollideServiceName))).WillOnce(Invoke([&](const char*) {
            raiseAt(Throws::kFreeService);
        }));
        EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).WillOnce(Invoke([&](uint32_t) {
            raiseAt(Throws::kEntityDestroyed);
        }));
        // The host frees the block, then throws.
        EXPECT_CALL(core, Free(keys)).WillOnce(Invoke([&](void* block) {
            core.ledger.Free(block);
            raiseAt(Throws::kFreeKeys);
        }));
        EXPECT_CALL(core, Free(memory)).WillOnce(Invoke([&](void* block) {
            core.ledger.Free(block);
            raiseAt(Throws::kFreeRig);
        }));
        try {
            rig->Destroy(1);
            ADD_FAILURE() << "no exception " << label;
        } catch (const _EXS& raised) {
            EXPECT_EQ(raised.code, label + 10);
        }
        EXPECT_EQ(core.ledger.LiveCount(), 0u) << label;
        EXPECT_EQ(core.ledger.BadFrees(), 0u) << label;
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
}

// Each host call of creation may throw _EXS: it reaches the host and the memory goes back once.
TEST_F(ShotrigTest, AnExceptionFromAnyHostCallOfCreationReachesTheHost) {
    enum class Throws { kAllocate, kEntityCreating, kNewEntityId, kEntityCreated, kCreatedAndFree };
    for (const Throws where : {Throws::kAllocate, Throws::kEntityCreating, Throws::kNewEntityId,
                               Throws::kEntityCreated, Throws::kCreatedAndFree}) {
        const int label = static_cast<int>(where);
        const auto raiseAt = [where](Throws here, int32_t code) {
            if (where == here || (here == Throws::kEntityCreated && where == Throws::kCreatedAndFree)) {
                throw _EXS(code, "host refused");
            }
        };
        EXPECT_CALL(core, Allocate(sizeof(Shotrig), _, _))
            .WillOnce(Invoke([&](uint32_t size, const char* file, int32_t line) {
                raiseAt(Throws::kAllocate, 1);
                return core.ledger.Allocate(size, file, line);
            }));
        EXPECT_CALL(system, EntityCreating(_)).WillRepeatedly(Invoke([&](Entity*) {
            raiseAt(Throws::kEntityCreating, 2);
        }));
        EXPECT_CALL(system, NewEntityId()).WillRepeatedly(Invoke([&] {
            raiseAt(Throws::kNewEntityId, 3);
            return nextId;
        }));
        EXPECT_CALL(system, EntityCreated(_, _)).WillRepeatedly(Invoke([&](uint32_t, uint32_t) {
            raiseAt(Throws::kEntityCreated, 4);
        }));
        if (where == Throws::kAllocate) {
            EXPECT_CALL(core, Free(_)).Times(0);
        } else {
            EXPECT_CALL(core, Free(_)).WillOnce(Invoke([&](void* block) {
                core.ledger.Free(block);
                if (where == Throws::kCreatedAndFree) {
                    throw _EXS(5, "host refused as well");
                }
            }));
        }
        const int32_t countBefore = ClassListHead->GetReferenceCount();
        try {
            ClassListHead->CreateInstance();
            ADD_FAILURE() << "no exception " << label;
        } catch (const _EXS& raised) {
            EXPECT_EQ(raised.code, label + 1) << label;
        }
        EXPECT_EQ(ClassListHead->GetReferenceCount(), countBefore + 1) << label;
        EXPECT_EQ(core.ledger.LiveCount(), 0u) << label;
        EXPECT_EQ(core.ledger.BadFrees(), 0u) << label;
        ClassListHead->ClearReferences();
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
}

// While the Entity part registers the object, the host calls reach the Entity's operations.
TEST_F(ShotrigTest, HostCallsDuringRegistrationReachTheEntityTable) {
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).Times(0);
    EXPECT_CALL(core, CreateService(_)).Times(0);
    Entity* registering = nullptr;
    EXPECT_CALL(system, EntityCreating(_)).WillOnce(Invoke([&](Entity* object) {
        registering = object;
        EXPECT_TRUE(object->Init());
        EXPECT_EQ(object->ProcessMessage(message), 0u);
    }));
    EXPECT_CALL(system, EntityCreated(_, _)).WillOnce(Invoke([&](uint32_t, uint32_t) {
        EXPECT_TRUE(registering->Init());
        EXPECT_EQ(registering->ProcessMessage(message), 0u);
    }));
    Shotrig* rig = Make();
    ::testing::Mock::VerifyAndClearExpectations(&core);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, BindMessageReplacesBothIdsAndRestartsTheClock) {
    Shotrig* rig = Make();
    const EntityId ids[] = {MakeId(1), MakeId(2), MakeId(3), MakeId(4)};
    for (int round = 0; round < 2; ++round) {
        MockMessage message;
        EXPECT_CALL(message, ReadInteger()).WillOnce(Return(0));
        EXPECT_CALL(message, ReadEntityId())
            .WillOnce(Return(ids[2 * round]))
            .WillOnce(Return(ids[2 * round + 1]));
        EXPECT_CALL(message, ReadString(_, _)).Times(0);
        rig->playTime = 4.5f;
        EXPECT_EQ(rig->ProcessMessage(message), 0u);
        EXPECT_EQ(rig->modelId, ids[2 * round]);
        EXPECT_EQ(rig->characterId, ids[2 * round + 1]);
        EXPECT_EQ(rig->playTime, 0.0f);
    }
    rig->Destroy(1);
}

TEST_F(ShotrigTest, OtherCodesAreIgnoredWithoutReadingFurther) {
    Shotrig* rig = Make();
    rig->modelId = MakeId(1);
    for (int32_t code : {2, -1, kModelLocatorMessageCode, 0x7FFFFFFF}) {
        MockMessage message;
        EXPECT_CALL(message, ReadInteger()).WillOnce(Return(code));
        EXPECT_CALL(message, ReadEntityId()).Times(0);
        EXPECT_CALL(message, ReadString(_, _)).Times(0);
        rig->playTime = 2.0f;
        EXPECT_EQ(rig->ProcessMessage(message), 0u);
        EXPECT_EQ(rig->playTime, 2.0f);
        EXPECT_EQ(rig->modelId, MakeId(1));
        EXPECT_EQ(rig->keys, nullptr);
    }
    rig->Destroy(1);
}

TEST_F(ShotrigTest, TrackMessageRestartsTheClockEvenWhenTheFileIsMissing) {
    Shotrig* rig = Make();
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(1));
    EXPECT_CALL(message, ReadString(256u, _)).WillOnce(Invoke([](uint32_t, char* buffer) {
        std::strcpy(buffer, "missing");
    }));
    EXPECT_CALL(files, Open(StrEq("resource\\animation\\missing.cam"), 0x80000000u, 1u, 3u))
        .WillOnce(Return(InvalidFileHandle()));
    EXPECT_CALL(files, Seek(_, 0, nullptr, _)).WillRepeatedly(Return(0xFFFFFFFFu));
    rig->playTime = 9.0f;
    EXPECT_EQ(rig->ProcessMessage(message), 0u);
    EXPECT_EQ(rig->playTime, 0.0f);
    EXPECT_EQ(rig->keyCount, 0);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, TrackNameIsEndedInsideItsBufferWhateverTheHostWrote) {
    Shotrig* rig = Make();
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(1));
    // A host that fills all 256 bytes and ends nothing: a 256-character name is too long.
    EXPECT_CALL(message, ReadString(256u, _)).WillOnce(Invoke([](uint32_t capacity, char* buffer) {
        std::memset(buffer, 'a', capacity);
    }));
    EXPECT_CALL(files, Open(_, _, _, _)).Times(0);
    rig->ProcessMessage(message);
    EXPECT_EQ(rig->keys, nullptr);
    EXPECT_EQ(rig->keyCount, 0);
    rig->Destroy(1);
}

TEST_F(ShotrigTest, MessagesWorkBeforeInit) {
    Shotrig* rig = Make();
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(0));
    EXPECT_CALL(message, ReadEntityId()).WillOnce(Return(MakeId(5))).WillOnce(Return(MakeId(6)));
    rig->ProcessMessage(message);
    EXPECT_EQ(rig->modelId, MakeId(5));
    rig->Destroy(1);
}

}  // namespace
