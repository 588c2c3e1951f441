/*
 * Takes one rig after another through the life a host gives it: creation through the class
 * descriptor, Init, messages, frames and destruction. The host's side is played by gmock doubles,
 * so a test states which host calls it expects, in what order, and what each returns or throws.
 * Memory comes from a ledger behind the core double, whose count of live blocks and bad frees
 * shows whether a block was lost or returned twice. Tests that loop over cases verify and clear
 * the doubles between rounds, because an expectation left standing would also judge the next
 * round's calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_names.h"
#include "rules/shotrig_api.h"
#include "tests/loaded_module.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Pointee;
using ::testing::Return;
using ::testing::StrEq;

namespace {

// The host's own value for the rig's place in the layer "execute".
constexpr uint32_t kHostExecutePriority = 2;

class ShotrigTest : public LoadedModuleTest {
protected:
    // Hands back a rig on which Init has not run. CreateInstance raises the descriptor's reference
    // count, so the count is cleared here and the next test step starts from zero. The caller ends
    // the rig with Destroy.
    Entity* Make() {
        Entity* entity = classList->CreateInstance();
        classList->ClearReferences();
        return entity;
    }
    // Kept apart from the fixture's own render double, so that a call arriving here can only come
    // through the pointer a test handed out in CreateService.
    MockRender mockRender;
};

TEST_F(ShotrigTest, DescriptorNamesTheClass) {
    EXPECT_STREQ(classList->GetName(), "Shotrig");
    // The second call is deliberate: asking for the name must not change what the next call
    // returns.
    EXPECT_STREQ(classList->GetName(), "Shotrig");
}

TEST_F(ShotrigTest, InitWithBothServicesEntersTheExecuteLayerOnce) {
    Entity* rig = Make();
    {
        // Ties the three calls below into one chain: render service, then collision service, then
        // the layer. A rig that joined the layer before it held both services would fail here.
        InSequence order;
        EXPECT_CALL(core, CreateService(StrEq("dx8render"))).WillOnce(Return(&mockRender));
        EXPECT_CALL(core, CreateService(StrEq("coll"))).WillOnce(Return(&collide));
        // The rig joins under the id the host gave it at creation, which the fixture keeps in
        // nextId.
        EXPECT_CALL(core, AddToLayer(StrEq("execute"), nextId, kHostExecutePriority)).Times(1);
    }
    EXPECT_TRUE(rig->Init());
    ::testing::Mock::VerifyAndClearExpectations(&core);
    // The camera goes to the render service Init obtained.
    MakeModel(modelId);
    Bind(rig, modelId, characterId);
    // Two keys are one span of 1/15 s, about 66.7 ms, so the 16 ms frame below falls inside the
    // pass, at 0.24 of the way to the second key.
    Play(rig, {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    EXPECT_CALL(mockRender, SetCamera(_, _, _)).Times(1);
    rig->Execute(16);
    rig->Destroy(1);
}

// A service the host does not have: Init raises the host's error with its message, asks for no
// service after it and joins no layer; a service it already has stays the rig's.
TEST_F(ShotrigTest, InitWithoutAServiceRaisesAndGoesNoFurther) {
    // The names in asked stand in the order of the requests and end with the missing one, since
    // Init must stop there.
    struct Case {
        const char* missing;
        const char* message;
        std::vector<const char*> asked;
    } cases[] = {
        {"dx8render", "\"No service: dx8render\"", {"dx8render"}},
        {"coll", "\"No service: collide\"", {"dx8render", "coll"}},
    };
    for (const Case& c : cases) {
        Entity* rig = Make();
        // Has to come before the named expectations. gmock tries the newest expectation first, so
        // the services in asked match their own lines and a request for another one falls back to
        // this line and fails.
        EXPECT_CALL(core, CreateService(_)).Times(0);
        for (const char* name : c.asked) {
            // In the second case "dx8render" gets a usable pointer and "coll" gets null, so Init
            // fails with one service already in hand.
            EXPECT_CALL(core, CreateService(StrEq(name)))
                .WillOnce(
                    Return(std::strcmp(name, c.missing) == 0 ? nullptr : static_cast<void*>(&mockRender)));
        }
        EXPECT_CALL(core, AddToLayer(_, _, _)).Times(0);
        // Holds only until the doubles are cleared below: the failing Init must release nothing
        // itself, while the later Destroy does release "coll".
        EXPECT_CALL(core, FreeService(_)).Times(0);
        EXPECT_CALL(system, ExceptionRaised()).Times(1);
        // Three trace lines are expected in all. The line with the message matches the newer
        // expectation below, and the other two are counted here; with the two expectations
        // swapped, this one would take all three and fail.
        EXPECT_CALL(system, TraceLine(_, _)).Times(2);
        EXPECT_CALL(system, TraceLine(_, std::string(c.message))).Times(1);
        try {
            rig->Init();
            ADD_FAILURE() << "Init returned without " << c.missing;
        } catch (const _EXS& raised) {
            EXPECT_EQ(raised.code, 0) << c.missing;
            EXPECT_STREQ(raised.text, c.message);
        }
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
        // A rig whose Init threw is still a live object with its memory, and whoever created it
        // must still destroy it.
        rig->Destroy(1);
    }
}

// Bit 0 of the argument decides whether Destroy also returns the object's memory to the host. With
// 0 the object is ended and its block stays with the caller.
TEST_F(ShotrigTest, DestroyWithBitZeroClearKeepsTheMemory) {
    Entity* rig = Make();
    EXPECT_CALL(core, Free(_)).Times(0);
    rig->Destroy(0);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    // Returns the block straight to the ledger, past the core double, so that the account balances
    // without a host call.
    core.ledger.Free(rig);
}

// Destruction asks the host, in this order: release "coll" (Init or not), free the keys where a
// track is loaded, sign the entity off, free its memory. Any of these calls may throw _EXS: it
// reaches the host, every later step still runs, and each block goes back once.
TEST_F(ShotrigTest, DestroyReleasesInOrderWhateverTheHostThrows) {
    // The values double as exception codes: a step throws its value plus 10, so kFreeKeys raises
    // 12 and the catch below can tell which step the exception came from.
    enum class Throws { kNothing, kFreeService, kFreeKeys, kEntityDestroyed, kFreeRig };
    // kFreeKeys appears only with a track, because without keys that step makes no host call that
    // could throw. The other four values run both with and without a track, which gives nine
    // cases.
    struct Case {
        Throws where;
        bool track;
    } cases[] = {
        {Throws::kNothing, false},        {Throws::kNothing, true},  {Throws::kFreeService, false},
        {Throws::kFreeService, true},     {Throws::kFreeKeys, true}, {Throws::kEntityDestroyed, false},
        {Throws::kEntityDestroyed, true}, {Throws::kFreeRig, false}, {Throws::kFreeRig, true},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(static_cast<int>(c.where)) + (c.track ? " with a track" : "");
        Entity* rig = Make();
        // The addresses are taken while the rig is alive, since the expectations on Free must name
        // them and the object is gone by the time its own block is returned.
        void* memory = rig;
        void* keys = nullptr;
        if (c.track) {
            Play(rig, {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
            keys = const_cast<CameraKey*>(trackKeys);
        }
        const auto raiseAt = [&c](Throws here) {
            if (c.where == here) {
                throw _EXS(static_cast<int32_t>(here) + 10, "host refused");
            }
        };
        {
            // The order covers four calls with a track and three without. Because each expectation
            // also wants its call exactly once, a throw that skipped a later step would leave that
            // step's expectation unmet.
            InSequence order;
            EXPECT_CALL(core, FreeService(StrEq(kCollideServiceName))).WillOnce(Invoke([&](const char*) {
                raiseAt(Throws::kFreeService);
            }));
            if (c.track) {
                // The host frees the block, then throws.
                EXPECT_CALL(core, Free(keys)).WillOnce(Invoke([&](void* block) {
                    core.ledger.Free(block);
                    raiseAt(Throws::kFreeKeys);
                }));
            }
            EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).WillOnce(Invoke([&](uint32_t) {
                raiseAt(Throws::kEntityDestroyed);
            }));
            // The block enters the ledger before the throw, as with the keys, so an exception from
            // Free means the memory is already returned and must not be freed again.
            EXPECT_CALL(core, Free(memory)).WillOnce(Invoke([&](void* block) {
                core.ledger.Free(block);
                raiseAt(Throws::kFreeRig);
            }));
        }
        try {
            rig->Destroy(1);
            // Reached only when nothing was thrown, so it passes for kNothing alone and catches an
            // exception swallowed on the way out.
            EXPECT_EQ(c.where, Throws::kNothing) << "no exception " << label;
        } catch (const _EXS& raised) {
            EXPECT_EQ(raised.code, static_cast<int32_t>(c.where) + 10) << label;
        }
        // Zero live blocks shows that the keys and the rig were both returned whichever step
        // threw; zero bad frees shows that neither went back twice.
        EXPECT_EQ(core.ledger.LiveCount(), 0u) << label;
        EXPECT_EQ(core.ledger.BadFrees(), 0u) << label;
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
}

// Each host call of creation may throw _EXS: it reaches the host and the memory goes back once.
TEST_F(ShotrigTest, AnExceptionFromAnyHostCallOfCreationReachesTheHost) {
    // The values follow the order of the host calls. The last one makes two calls throw:
    // EntityCreated, and then the Free that cleans up after it.
    enum class Throws { kAllocate, kEntityCreating, kNewEntityId, kEntityCreated, kCreatedAndFree };
    for (const Throws where : {Throws::kAllocate, Throws::kEntityCreating, Throws::kNewEntityId,
                               Throws::kEntityCreated, Throws::kCreatedAndFree}) {
        const int label = static_cast<int>(where);
        const auto raiseAt = [where](Throws here, int32_t code) {
            if (where == here || (here == Throws::kEntityCreated && where == Throws::kCreatedAndFree)) {
                throw _EXS(code, "host refused");
            }
        };
        // The source path is matched as text, so the allocation in the module must keep reporting
        // exactly this file name.
        EXPECT_CALL(core, Allocate(_, StrEq("shotrig/shotrig.cpp"), _))
            .WillOnce(Invoke([&](uint32_t size, const char* file, int32_t line) {
                // Throws before the ledger hands out a block, so in this case there is nothing to
                // return and Free must not be called at all.
                raiseAt(Throws::kAllocate, 1);
                return core.ledger.Allocate(size, file, line);
            }));
        // This call and the two after it use WillRepeatedly because they may not happen: once an
        // earlier step throws, the later ones are never reached.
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
            // Each failure after the allocation must return the block exactly once, including the
            // case where Free itself throws after taking it.
            EXPECT_CALL(core, Free(_)).WillOnce(Invoke([&](void* block) {
                core.ledger.Free(block);
                if (where == Throws::kCreatedAndFree) {
                    throw _EXS(5, "host refused as well");
                }
            }));
        }
        const int32_t countBefore = classList->GetReferenceCount();
        try {
            classList->CreateInstance();
            ADD_FAILURE() << "no exception " << label;
        } catch (const _EXS& raised) {
            // The code is the position in the enum plus one: kNewEntityId is 2 and raises 3. For
            // kCreatedAndFree, position 4, the expected code is 5, so the exception from Free
            // replaces the 4 from EntityCreated.
            EXPECT_EQ(raised.code, label + 1) << label;
        }
        // The count rises even when creation fails, so a caller that catches the exception still
        // has a reference to give back; here ClearReferences does it.
        EXPECT_EQ(classList->GetReferenceCount(), countBefore + 1) << label;
        EXPECT_EQ(core.ledger.LiveCount(), 0u) << label;
        EXPECT_EQ(core.ledger.BadFrees(), 0u) << label;
        classList->ClearReferences();
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
}

// While the Entity part registers the object, the host calls reach the Entity's operations.
TEST_F(ShotrigTest, HostCallsDuringRegistrationReachTheEntityTable) {
    // Neither reading the message nor asking for a service may happen during registration. The
    // rig's own Init and ProcessMessage would do both, so these zero counts tell the two sets of
    // operations apart.
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).Times(0);
    EXPECT_CALL(core, CreateService(_)).Times(0);
    // EntityCreated passes only numbers, so the object seen in EntityCreating is remembered for
    // the second round of calls.
    Entity* registering = nullptr;
    EXPECT_CALL(system, EntityCreating(_)).WillOnce(Invoke([&](Entity* object) {
        registering = object;
        // The object is still being built as an Entity at this point, and a virtual call in that
        // phase reaches the base operation, which simply returns true.
        EXPECT_TRUE(object->Init());
        EXPECT_EQ(object->ProcessMessage(message), 0u);
    }));
    EXPECT_CALL(system, EntityCreated(_, _)).WillOnce(Invoke([&](uint32_t, uint32_t) {
        EXPECT_TRUE(registering->Init());
        EXPECT_EQ(registering->ProcessMessage(message), 0u);
    }));
    Entity* rig = Make();
    ::testing::Mock::VerifyAndClearExpectations(&core);
    rig->Destroy(1);
}

// Each bind replaces both ids: the next frame asks the host for the new model and character.
TEST_F(ShotrigTest, BindMessageReplacesBothIds) {
    Entity* rig = MakeRig();
    // Used in pairs of model and character: round 0 binds ids 1 and 2, round 1 binds 3 and 4. Only
    // the first of each pair gets a model.
    const EntityId ids[] = {MakeId(1), MakeId(2), MakeId(3), MakeId(4)};
    MakeModel(ids[0]);
    MakeModel(ids[2]);
    Play(rig, {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    for (int round = 0; round < 2; ++round) {
        MockMessage message;
        EXPECT_CALL(message, ReadInteger()).WillOnce(Return(0));
        // The order of reading is the message's layout: the model's id first, then the
        // character's.
        EXPECT_CALL(message, ReadEntityId())
            .WillOnce(Return(ids[2 * round]))
            .WillOnce(Return(ids[2 * round + 1]));
        EXPECT_CALL(message, ReadString(_, _)).Times(0);
        EXPECT_EQ(rig->ProcessMessage(message), 0u);
        EXPECT_CALL(core, GetEntityObject(Pointee(ids[2 * round]))).Times(1);
        EXPECT_CALL(core, GetEntityAttribute(Pointee(ids[2 * round + 1]), StrEq("act.type"))).Times(1);
        rig->Execute(16);
        ::testing::Mock::VerifyAndClearExpectations(&core);
    }
}

// Other codes read nothing further and change nothing: the clock runs on, the same model is
// followed.
TEST_F(ShotrigTest, OtherCodesAreIgnoredWithoutReadingFurther) {
    Entity* rig = MakeRig();
    MakeModel(modelId);
    Bind(rig, modelId, characterId);
    // The four frames below add up to 40 ms, less than the 66.7 ms between the two keys. The clock
    // therefore never wraps, and a steady change in x means that it was not reset.
    Play(rig, {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    float x = 0.0f;
    for (int32_t code : {2, -1, kModelLocatorMessageCode, 0x7FFFFFFF}) {
        MockMessage message;
        EXPECT_CALL(message, ReadInteger()).WillOnce(Return(code));
        EXPECT_CALL(message, ReadEntityId()).Times(0);
        EXPECT_CALL(message, ReadString(_, _)).Times(0);
        EXPECT_EQ(rig->ProcessMessage(message), 0u);
        rig->Execute(10);
        // The key's x rises but the camera's falls, because the x axis is mirrored on the way to
        // the renderer.
        EXPECT_LT(LastCamera().eye.x, x) << code;
        x = LastCamera().eye.x;
    }
    // The one file opened is the track loaded by Play; none of the four codes opened another.
    EXPECT_EQ(memoryFiles.opened.size(), 1u);
}

TEST_F(ShotrigTest, TrackMessageOfAMissingFileLeavesNoTrack) {
    Entity* rig = MakeRig();
    MakeModel(modelId);
    Bind(rig, modelId, characterId);
    // A track is loaded first, so that the quiet frame at the end shows the old keys were dropped
    // rather than never there.
    Play(rig, {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    core.fileService = &files;
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(1));
    EXPECT_CALL(message, ReadString(256u, _)).WillOnce(Invoke([](uint32_t, char* buffer) {
        std::strcpy(buffer, "missing");
    }));
    EXPECT_CALL(files, Open(StrEq("resource\\animation\\missing.cam"), 0x80000000u, 1u, 3u))
        .WillOnce(Return(InvalidFileHandle()));
    // Allows any number of seeks, including none, so the test does not depend on whether the
    // failed handle is still asked for its size.
    EXPECT_CALL(files, Seek(_, 0, nullptr, _)).WillRepeatedly(Return(0xFFFFFFFFu));
    // A failed load is not reported to the sender: the message returns 0 as it does for a good
    // track.
    EXPECT_EQ(rig->ProcessMessage(message), 0u);
    // No keys: a frame asks the host for nothing.
    EXPECT_CALL(core, GetEntityObject(_)).Times(0);
    rig->Execute(16);
}

TEST_F(ShotrigTest, TrackNameIsEndedInsideItsBufferWhateverTheHostWrote) {
    Entity* rig = MakeRig();
    core.fileService = &files;
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(1));
    // A host that fills all 256 bytes and ends nothing: a 256-character name is too long.
    EXPECT_CALL(message, ReadString(256u, _)).WillOnce(Invoke([](uint32_t capacity, char* buffer) {
        std::memset(buffer, 'a', capacity);
    }));
    // The name must be refused before the file service is asked. Even cut to 255 characters to
    // make room for a terminator, it is far beyond the 232 that are accepted.
    EXPECT_CALL(files, Open(_, _, _, _)).Times(0);
    rig->ProcessMessage(message);
    EXPECT_CALL(core, GetEntityObject(_)).Times(0);
    rig->Execute(16);
}

TEST_F(ShotrigTest, MessagesWorkBeforeInit) {
    Entity* rig = MakeRig(false);
    MakeModel(MakeId(5));
    Bind(rig, MakeId(5), MakeId(6));
    Play(rig, {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    // Init comes after the bind and the track here, so it must leave the ids and the keys as the
    // messages set them.
    EXPECT_TRUE(rig->Init());
    EXPECT_CALL(core, GetEntityObject(Pointee(MakeId(5)))).Times(1);
    rig->Execute(16);
    EXPECT_EQ(render.calls.size(), 1u);
}

}  // namespace
