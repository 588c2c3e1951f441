/*
 * Takes an entity through construction, use and Destroy against a mocked host, checking both the
 * calls the host receives and the fields left in the entity. The fixture tests build the entity by
 * placement new in a block from core.ledger, and Destroy ends it, handing the block to core's Free
 * when asked to. The tests on the server decision also build a Tree and point AttributesPointer at
 * one of its nodes by hand. They need a fresh entity for each value, because a decision once made
 * is kept.
 */
#include "common_h/entity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrEq;

namespace {

class EntityTest : public HostDoublesTest {
protected:
    // The block comes from the ledger because Destroy(1) returns it through core's Free, not
    // through delete. The caller has to end the entity with Destroy, or the block stays live in
    // the ledger.
    Entity* Make() {
        void* memory = core.ledger.Allocate(sizeof(PlainEntity), __FILE__, __LINE__);
        return new (memory) PlainEntity();
    }
};

TEST_F(EntityTest, ConstructionAnnouncesTheObjectAndTakesItsId) {
    void* memory = core.ledger.Allocate(sizeof(PlainEntity), __FILE__, __LINE__);
    {
        InSequence order;
        // The host gets the object's address before an id exists, so at this moment the id must
        // still be all zero and the attributes null.
        EXPECT_CALL(system, EntityCreating(static_cast<Entity*>(memory))).WillOnce(Invoke([](Entity* object) {
            EXPECT_EQ(object->Id, EntityId{});
            EXPECT_EQ(object->AttributesPointer, nullptr);
        }));
        EXPECT_CALL(system, NewEntityId()).WillOnce(Return(nextId));
        // The host is told two words of the id, word 4 first and then word 3; swapping them would
        // fail here.
        EXPECT_CALL(system, EntityCreated(nextId.words[4], nextId.words[3]));
    }
    Entity* entity = new (memory) PlainEntity();
    EXPECT_EQ(entity->Id, nextId);
    EXPECT_FALSE(entity->ServerFlag);
    // ServerFlag being false is not yet an answer. The pending flag says that the first IsServer
    // or IsClient still has to work it out.
    EXPECT_TRUE(entity->ServerFlagPending);
    EXPECT_EQ(entity->GeometryServicePointer, nullptr);
    EXPECT_EQ(entity->RenderServicePointer, nullptr);
    EXPECT_EQ(entity->CollideServicePointer, nullptr);
    EXPECT_EQ(entity->AttributesPointer, nullptr);
    // Written as a number, while the next test compares the same field with kInitialHostValue, so
    // the constant cannot change unnoticed.
    EXPECT_EQ(entity->HostValue, 0xFFFEu);
    entity->Destroy(1);
}

// A host may call the entity while it registers it; what it sets then does not survive.
TEST_F(EntityTest, ValuesSetWhileTheHostRegistersTheObjectAreReset) {
    int service = 0;
    // The accessors need a non-null answer here; with null, the pointer checks below would pass
    // even if nothing were reset.
    ON_CALL(system, GetService(_)).WillByDefault(Return(&service));
    enum class Stage { kCreating, kCreated };
    // EntityCreated is the last host call of construction, so the kCreated round passes only if
    // the fields are reset after it, not just before it.
    for (const Stage stage : {Stage::kCreating, Stage::kCreated}) {
        void* memory = core.ledger.Allocate(sizeof(PlainEntity), __FILE__, __LINE__);
        Entity* object = nullptr;
        // Captures the pointer by reference: it is still null here and is filled in by
        // EntityCreating, before either stage uses it.
        const auto meddle = [&object] {
            object->SetHostValue(7);
            object->SetServer(true);
            object->GetRenderService();
            object->GetGeometryService();
            object->GetCollideService();
        };
        EXPECT_CALL(system, EntityCreating(_)).WillOnce(Invoke([&](Entity* created) {
            object = created;
            if (stage == Stage::kCreating) {
                meddle();
            }
        }));
        // This call carries two id words and no object, which is why the address saved by
        // EntityCreating is needed.
        EXPECT_CALL(system, EntityCreated(_, _)).WillOnce(Invoke([&](uint32_t, uint32_t) {
            if (stage == Stage::kCreated) {
                meddle();
            }
        }));
        Entity* entity = new (memory) PlainEntity();
        const int label = static_cast<int>(stage);
        EXPECT_EQ(entity->HostValue, kInitialHostValue) << label;
        EXPECT_FALSE(entity->ServerFlag) << label;
        EXPECT_TRUE(entity->ServerFlagPending) << label;
        EXPECT_EQ(entity->RenderServicePointer, nullptr) << label;
        EXPECT_EQ(entity->GeometryServicePointer, nullptr) << label;
        EXPECT_EQ(entity->CollideServicePointer, nullptr) << label;
        entity->Destroy(1);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
}

// The host's Free of the entity's own memory may throw; the exception reaches the host.
TEST_F(EntityTest, AnExceptionFromTheHostInDestroyReachesTheHost) {
    enum class Throws { kEntityDestroyed, kFree };
    for (const Throws where : {Throws::kEntityDestroyed, Throws::kFree}) {
        Entity* entity = Make();
        const int label = static_cast<int>(where);
        // Free is expected once in both rounds, so a throw from EntityDestroyed must not keep the
        // block from being returned.
        EXPECT_CALL(system, EntityDestroyed(_)).WillOnce(Invoke([where](uint32_t) {
            if (where == Throws::kEntityDestroyed) {
                throw _EXS(5, "host refused");
            }
        }));
        // The host frees the block, then throws.
        EXPECT_CALL(core, Free(static_cast<void*>(entity))).WillOnce(Invoke([this, where](void* block) {
            // The block leaves the ledger before the throw; otherwise the live count below could
            // not be zero in the kFree round.
            core.ledger.Free(block);
            if (where == Throws::kFree) {
                throw _EXS(6, "host refused");
            }
        }));
        try {
            entity->Destroy(1);
            // ADD_FAILURE records the failure and lets the loop go on to the next round, where
            // FAIL would leave the test.
            ADD_FAILURE() << "no exception " << label;
        } catch (const _EXS& raised) {
            // The two codes tell which throw arrived: 5 from EntityDestroyed, 6 from Free. In the
            // first round 5 must still come out although Free has run in between.
            EXPECT_EQ(raised.code, where == Throws::kEntityDestroyed ? 5 : 6) << label;
        }
        EXPECT_EQ(core.ledger.LiveCount(), 0u) << label;
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
}

TEST_F(EntityTest, DestroyWithAndWithoutBitZero) {
    Entity* entity = Make();
    // Kept because Destroy(0) ends the object but not its block, which the second half of the test
    // builds on again.
    void* memory = entity;
    EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
    EXPECT_CALL(core, Free(_)).Times(0);
    entity->Destroy(0);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    ::testing::Mock::VerifyAndClearExpectations(&system);

    // Valid only because the Destroy(0) above left the block allocated; the new entity is then the
    // one that gives it back.
    entity = new (memory) PlainEntity();
    {
        InSequence order;
        EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
        EXPECT_CALL(core, Free(memory)).WillOnce(Invoke([this](void* block) { core.ledger.Free(block); }));
    }
    // Bit zero alone decides on the free. With all 32 bits set, a comparison of the argument with
    // 1 would wrongly keep the memory.
    entity->Destroy(0xFFFFFFFFu);
}

// An entity that keeps the base's destroy: it signs off, then returns its memory.
class BareEntity : public EntityBase {};

TEST_F(EntityTest, TheBaseDestroySignsOffAndReturnsTheMemory) {
    void* memory = core.ledger.Allocate(sizeof(BareEntity), __FILE__, __LINE__);
    Entity* entity = new (memory) BareEntity();
    {
        // The id lives inside the block, so the sign-off that reports its word 4 has to come
        // before the block is freed.
        InSequence order;
        EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
        EXPECT_CALL(core, Free(memory)).WillOnce(Invoke([this](void* block) { core.ledger.Free(block); }));
    }
    entity->Destroy(kDestroyFreesMemory);
}

// "No entity" is the id whose six words are all zero.
constexpr EntityId kNoEntity{};
// The constructor test compares a new entity's id with EntityId{}, which means "no entity" only as
// long as this holds.
static_assert(kNoEntity.words[0] == 0 && kNoEntity.words[1] == 0 && kNoEntity.words[2] == 0 &&
                  kNoEntity.words[3] == 0 && kNoEntity.words[4] == 0 && kNoEntity.words[5] == 0,
              "EntityId{} is all zero");

TEST(EntityIds, EqualOnlyWhenEveryWordIs) {
    const EntityId id = MakeId(3);
    EXPECT_TRUE(id == MakeId(3));
    EXPECT_FALSE(id != MakeId(3));
    for (int word = 0; word < 6; ++word) {
        EntityId other = id;
        // Flips just the top bit of one word, so a comparison that skips that word, or looks only
        // at its low bits, would still call the two ids equal.
        other.words[word] ^= 0x80000000u;
        EXPECT_FALSE(id == other) << word;
        EXPECT_TRUE(id != other) << word;
    }
    EntityId firstWordOnly;
    // One non-zero word is enough to make an id differ from "no entity", even a word that
    // EntityCreated does not report.
    firstWordOnly.words[0] = 1;
    EXPECT_FALSE(firstWordOnly == kNoEntity);
}

TEST_F(EntityTest, DefaultOperations) {
    Entity* entity = Make();
    MockMessage message;
    // The default ProcessMessage answers 0 without taking anything out of the message.
    EXPECT_CALL(message, ReadInteger()).Times(0);
    EXPECT_TRUE(entity->Init());
    EXPECT_EQ(entity->ProcessMessage(message), 0u);
    // These defaults return nothing to compare; the calls show only that they run through.
    entity->Execute(16);
    entity->Realize(16);
    entity->ReservedEvent(1, 2, 3);
    EXPECT_TRUE(entity->ReservedCheckA(5));
    EXPECT_TRUE(entity->ReservedCheckB(5));
    EXPECT_EQ(entity->ReservedQuery(5), 0u);
    entity->SetHostValue(1234);
    EXPECT_EQ(entity->GetHostValue(), 1234u);
    entity->ReservedHookA();
    entity->ReservedHookB();
    entity->Destroy(1);
}

TEST_F(EntityTest, RenderAccessorAsksEveryTime) {
    Entity* entity = Make();
    int render = 0;
    // Two calls mean two questions to the host: RenderServicePointer holds the answer but is not
    // used as a cache, unlike the geometry and collide pointers.
    EXPECT_CALL(system, GetService(StrEq(kRenderServiceName))).Times(2).WillRepeatedly(Return(&render));
    EXPECT_EQ(entity->GetRenderService(), static_cast<void*>(&render));
    EXPECT_EQ(entity->GetRenderService(), static_cast<void*>(&render));
    EXPECT_EQ(entity->RenderServicePointer, static_cast<void*>(&render));
    entity->Destroy(1);
}

TEST_F(EntityTest, GeometryAndCollideAccessorsCacheOnlyAnAnswer) {
    Entity* entity = Make();
    int service = 0;
    // Asked once for two accessor calls, so the second answer comes from the stored pointer.
    EXPECT_CALL(system, GetService(StrEq("geometry"))).Times(1).WillOnce(Return(&service));
    EXPECT_EQ(entity->GetGeometryService(), static_cast<void*>(&service));
    EXPECT_EQ(entity->GetGeometryService(), static_cast<void*>(&service));

    // Three accessor calls make two questions. The first gets null, which is not kept, so the
    // second asks again and gets the service; the third is answered from the stored pointer.
    EXPECT_CALL(system, GetService(StrEq(kCollideServiceName)))
        .Times(2)
        .WillOnce(Return(nullptr))
        .WillOnce(Return(&service));
    EXPECT_EQ(entity->GetCollideService(), nullptr);
    EXPECT_EQ(entity->GetCollideService(), static_cast<void*>(&service));
    EXPECT_EQ(entity->GetCollideService(), static_cast<void*>(&service));
    entity->Destroy(1);
}

TEST_F(EntityTest, SetServerDecidesWithoutTheTree) {
    Entity* entity = Make();
    // The entity has no tree here, and deciding from a null tree would write assertion lines.
    // Silence shows that SetServer settled the question by itself.
    EXPECT_CALL(system, TraceLine(_, _)).Times(0);
    entity->SetServer(true);
    EXPECT_TRUE(entity->IsServer());
    EXPECT_FALSE(entity->IsClient());
    entity->SetServer(false);
    EXPECT_FALSE(entity->IsServer());
    EXPECT_TRUE(entity->IsClient());
    entity->Destroy(1);
}

TEST_F(EntityTest, ServerValueIsReadAsASignedDecimal) {
    struct Case {
        // Read as leading blanks, an optional sign, then digits up to the first other character.
        // "12abc" gives 12 and "000x" gives 0; "- 1" gives 0 as well, because no digit follows the
        // sign directly.
        const char* value;
        // True when the number is not zero, whatever its sign or size. "4294967296" is 2 to the
        // power 32, whose low 32 bits are all zero, so cutting the value to 32 bits would turn
        // this server into a client.
        bool server;
    } cases[] = {
        {"1", true},
        {"0", false},
        {"abc", false},
        {"", false},
        {"  -7", true},
        {"\t+3", true},
        {"12abc", true},
        {"000x", false},
        {"-0", false},
        {"+", false},
        {"- 1", false},
        {"99999999999999999999", true},
        {"-99999999999999999999", true},
        {"00000000000000000000000", false},
        {"4294967296", true},
        // Every blank of the C locale, '\r' the last of them.
        {"\r1", true},
        {"\n\v\f\r 5", true},
        {"\r-2x", true},
        // A '0' ends nothing: it is a digit like the others.
        {"01", true},
        {"10", true},
        {"100", true},
        {"-010", true},
    };
    for (const auto& c : cases) {
        TreeCodec codec;
        Tree tree(&codec);
        tree.Add(tree.root(), "Server", c.value);
        Entity* entity = Make();
        entity->AttributesPointer = tree.root();
        EXPECT_EQ(entity->IsServer(), c.server) << '"' << c.value << '"';
        // Text without a number, such as "abc" or "", also settles the question: the entity is a
        // client and is no longer pending.
        EXPECT_FALSE(entity->ServerFlagPending);
        entity->Destroy(1);
    }
}

// No child answers to "Server", in any case: one assertion line, and a client, decided.
TEST_F(EntityTest, TreeWithoutAServerNodeIsAClient) {
    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), "Client", "1");
    // Has "Server" as a prefix and a value that would read as true, so a lookup matching only the
    // start of the name would answer wrongly.
    tree.Add(tree.root(), "Servers", "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    // The tree pointer is not null, so only the lookup's assertion fails. IsClient adds no second
    // line, since IsServer has already decided.
    EXPECT_CALL(system, TraceLine(_, _)).Times(1);
    EXPECT_FALSE(entity->IsServer());
    EXPECT_TRUE(entity->IsClient());
    EXPECT_FALSE(entity->ServerFlagPending);
    entity->Destroy(1);
}

TEST_F(EntityTest, IsServerReadsTheTreeOnce) {
    TreeCodec codec;
    Tree tree(&codec);
    Attributes* server = tree.Add(tree.root(), kServerAttributeName, "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    EXPECT_TRUE(entity->IsServer());
    // Looking up a name goes through the codec, so an unchanged count after the next calls shows
    // that the tree was not searched again.
    const int conversions = codec.nameCalls + codec.codeToNameCalls;
    // Turns "1" into "0" in place; a second reading would now make the entity a client.
    server->Value[0] = '0';
    EXPECT_TRUE(entity->IsServer());
    EXPECT_FALSE(entity->IsClient());
    EXPECT_EQ(codec.nameCalls + codec.codeToNameCalls, conversions);
    entity->Destroy(1);
}

TEST_F(EntityTest, IsClientDecidesAsIsServerWould) {
    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), kServerAttributeName, "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    EXPECT_FALSE(entity->IsClient());
    EXPECT_FALSE(entity->ServerFlagPending);
    // ServerFlag holds the server answer even when IsClient was asked first; IsClient returns its
    // opposite.
    EXPECT_TRUE(entity->ServerFlag);
    entity->Destroy(1);
}

TEST_F(EntityTest, MissingServerNodeWritesOneAssertionAndFallsBackToTheFoldedName) {
    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), "SERVER", "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    // The exact lookup of "Server" misses "SERVER" and writes this line, then the search that
    // ignores case finds the node and its "1". Matching only the start and end leaves the line
    // number free, so edits to entity.h do not break the test.
    EXPECT_CALL(system,
                TraceLine(std::string("Assert failed in %s line %d, expression string %s"),
                          ::testing::AllOf(::testing::StartsWith("Assert failed in common_h/entity.h line "),
                                           ::testing::EndsWith(", expression string AttributesPointer->"
                                                               "FindAClass(AttributesPointer, \"Server\")"))))
        .Times(1);
    EXPECT_TRUE(entity->IsServer());
    EXPECT_FALSE(entity->ServerFlagPending);
    entity->Destroy(1);
}

// The line a failed assertion names, read back from its trace line.
int AssertedLine(const std::string& line) {
    const std::string marker = " line ";
    const size_t at = line.find(marker);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + marker.size());
}

TEST_F(EntityTest, NullTreeWritesBothAssertionsAnswersFalseAndStaysUndecided) {
    const std::string lookupText =
        "expression string AttributesPointer->FindAClass(AttributesPointer, \"Server\")";
    std::vector<std::string> lines;
    // Collects the finished lines and drops the format, which the comparisons below do not need.
    ON_CALL(system, TraceLine(_, _)).WillByDefault(Invoke([&lines](std::string, std::string line) {
        lines.push_back(line);
    }));
    // Where the lookup's assertion stands, as a tree without "Server" shows it.
    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), kServerAttributeName, "1");
    Entity* probe = Make();
    // Points at the "Server" node itself, which has no children: the pointer is set, so only the
    // lookup's assertion fails and its line number can be learned instead of written here.
    probe->AttributesPointer = tree.root()->Children[0];
    probe->IsServer();
    ASSERT_EQ(lines.size(), 1u);
    const int lookupLine = AssertedLine(lines[0]);
    probe->Destroy(1);

    // Drops the probe's line, so that the indexes below count only what the null tree causes.
    lines.clear();
    Entity* entity = Make();
    EXPECT_FALSE(entity->IsServer());
    // Unlike a tree without the node, a null tree leaves the question open, so a tree attached
    // later is still read.
    EXPECT_TRUE(entity->ServerFlagPending);
    ASSERT_EQ(lines.size(), 2u);
    const std::string site = "Assert failed in common_h/entity.h line ";
    EXPECT_THAT(lines[0], ::testing::StartsWith(site));
    EXPECT_THAT(lines[0], ::testing::EndsWith("expression string AttributesPointer"));
    EXPECT_THAT(lines[1], ::testing::StartsWith(site));
    EXPECT_THAT(lines[1], ::testing::EndsWith(lookupText));
    // Both name their own assertion: the lookup's line is the one it has with a tree.
    EXPECT_EQ(AssertedLine(lines[1]), lookupLine);
    EXPECT_GT(AssertedLine(lines[0]), 0);
    // The pointer is asserted before the lookup, so its line must be the smaller one.
    EXPECT_LT(AssertedLine(lines[0]), lookupLine);

    // The same entity now gets a tree whose "Server" is "1", and the open question is decided from
    // it.
    entity->AttributesPointer = tree.root();
    EXPECT_TRUE(entity->IsServer());
    entity->Destroy(1);
}

}  // namespace
