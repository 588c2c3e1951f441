// The attached models as the host sees them: the module loaded afresh for each test makes
// them once through CreateEntity, and every Realize writes their world matrices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/host_names.h"
#include "rules/shotrig_api.h"
#include "tests/loaded_module.h"
#include "tests/tolerances.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::StrEq;

namespace {

// Bone 0 of the full-product test. A locator on bone 1 must skip these sixteen floats, so reading
// the wrong bone shows up in the result.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Fixture whose rig is already bound to an existing model, so a test only adds locators and calls
// Realize. Matrices are flat, row by row, with the translation in elements 12 to 14. The attached
// models are not there yet: the first Realize that finds the model creates them.
class AttachedModelsTest : public LoadedModuleTest {
protected:
    AttachedModelsTest() {
        model = MakeModel(modelId);
        rig = MakeRig();
        Bind(rig, modelId, characterId);
    }
    // Entry 0 follows the locator "fall" and entry 1 the locator "sabel", in order of creation.
    // EXPECT_LT only records a failure and goes on, so the bounds-checked at() is what stops a
    // test that asks before the models exist.
    TestModel* Attached(size_t entry) {
        EXPECT_LT(entry, createdModels.size());
        return createdModels.at(entry);
    }

    // Dangles once a test destroys the rig with kDestroyFreesMemory; from then on such a test has
    // to use a rig of its own.
    Entity* rig = nullptr;
};

// Checks only as many elements as the list holds, so pass all 16. Pass kExact for a matrix that
// must not have been written, since the default tolerance would let a tiny change through.
void ExpectMatrix(const float* actual, std::initializer_list<float> expected,
                  float tolerance = kPoseTolerance) {
    int index = 0;
    for (float value : expected) {
        EXPECT_NEAR(actual[index], value, tolerance) << "element " << index;
        ++index;
    }
}

TEST_F(AttachedModelsTest, NothingHappensWhileTheModelIsMissing) {
    // No model was made under this id, so the rig's lookup comes back empty.
    Bind(rig, MakeId(99), characterId);
    // The one lookup is allowed and everything after it is forbidden, which pins the early return
    // to the point right after the model is asked for.
    EXPECT_CALL(core, GetEntityObject(_)).Times(1);
    EXPECT_CALL(core, CreateEntity(_, _)).Times(0);
    EXPECT_CALL(core, AddToLayer(_, _, _)).Times(0);
    EXPECT_CALL(core, SentMessage(_, _, _, _)).Times(0);
    rig->Realize(16);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    // A later call whose model exists sets them up.
    Bind(rig, modelId, characterId);
    // The expectations were cleared above, so the creation forbidden before is allowed here. The
    // failed attempt must not have counted as the one-time setup.
    rig->Realize(16);
    EXPECT_EQ(createdModels.size(), 2u);
}

TEST_F(AttachedModelsTest, SetUpRunsOnceInOrderForAllRigs) {
    {
        // Puts the eight calls of the two entries in one strict sequence: the first model is
        // created, layered and messaged in full before the second is created.
        InSequence order;
        for (int entry = 0; entry < 2; ++entry) {
            // The created models carry MakeId(60) and MakeId(61) in creation order, so each layer
            // and message call is tied to the model made just before it.
            const EntityId id = MakeId(60 + entry);
            // The host's own class, layers, priority and message: written out, as the host knows them.
            EXPECT_CALL(core, CreateEntity(_, StrEq("modelr")));
            EXPECT_CALL(core, AddToLayer(StrEq("execute"), id, 100u));
            EXPECT_CALL(core, AddToLayer(StrEq("realize"), id, 100u));
            EXPECT_CALL(core, SentMessage(id, "ls", 20500, "sabel"));
        }
    }
    Bind(rig, MakeId(99), characterId);
    // The expectations are already active here. If this call with a missing model set anything up,
    // the call below would have nothing left to create, or would create too much.
    rig->Realize(0);
    Bind(rig, modelId, characterId);
    rig->Realize(0);
    ::testing::Mock::VerifyAndClearExpectations(&core);

    // A rig made later, or one destroyed meanwhile, changes nothing: the models are the
    // module's, and the later rig drives the same two.
    EXPECT_CALL(core, CreateEntity(_, _)).Times(0);
    model->AddLocator("fall", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Destroy(kDestroyFreesMemory);
    // The rig was freed by Destroy, so its entry must leave the list before a new rig is made.
    rigs.clear();
    Entity* second = MakeRig();
    Bind(second, modelId, characterId);
    second->Realize(0);
    EXPECT_EQ(createdModels.size(), 2u);
    // The second rig writes into the first model created: the locator's x of 1 is mirrored to -1
    // and the world adds nothing.
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
}

TEST_F(AttachedModelsTest, WorkedMatricesWithTheMirrorBeforeTheWorld) {
    model->AddLocator("fall", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    model->AddLocator("sabel", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Realize(0);
    // Both the first row and the translation have their x negated, because the mirror multiplies
    // the whole local matrix from the right.
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
    ExpectMatrix(Attached(1)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});

    // Tells the order of mirror and world apart: x goes 1, then -1 by the mirror, then 9 by the
    // world. With the mirror last it would be -(1 + 10) = -11.
    model->worldMatrix[12] = 10;
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 2, 3, 1});
}

TEST_F(AttachedModelsTest, FourthFloatOfEachLocalRowIsIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN spreads through any sum or product it enters, and EXPECT_NEAR fails on NaN. One use of
    // elements 3, 7, 11 or 15 would therefore show. The result still needs 0, 0, 0, 1 in its
    // fourth column.
    model->AddLocator("fall", 0, {1, 0, 0, nan, 0, 1, 0, nan, 0, 0, 1, nan, 1, 2, 3, nan});
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
}

TEST_F(AttachedModelsTest, FullProductWithBonesAndARotatedWorld) {
    // L x B x X x M worked in double, element by element.
    const float local[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, -2, 1};
    const float bone1[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 3, 4, 5, 1};
    const float world[16] = {0, 0, -1, 0, 0, 2, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    // Added with an empty matrix and filled by the copy below, so that the same array also feeds
    // the expected product. The 1 is the bone index.
    model->AddLocator("sabel", 1, {});
    std::copy(local, local + 16, model->geometry.locators.back().local.begin());
    model->animation.bones.assign(kIdentity, kIdentity + 16);
    // Bones lie end to end, 16 floats each, so bone 1 starts at element 16.
    model->animation.bones.insert(model->animation.bones.end(), bone1, bone1 + 16);
    std::copy(world, world + 16, model->worldMatrix);
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Row-vector convention: in a x b, a takes effect first. The output is cleared while the
    // inputs are still being read, so out must not be a or b.
    auto multiply = [](const double* a, const double* b, double* out) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                out[4 * r + c] = 0;
                for (int k = 0; k < 4; ++k) {
                    out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
                }
            }
        }
    };
    double l[16], b[16], x[16], m[16], lb[16], lbx[16], expected[16];
    std::copy(local, local + 16, l);
    std::copy(bone1, bone1 + 16, b);
    std::copy(mirror, mirror + 16, x);
    std::copy(world, world + 16, m);
    multiply(l, b, lb);
    multiply(lb, x, lbx);
    // Traced for the translation: (0.5, 0.25, -2) becomes (3.5, 6, 5.25) by the bone, (-3.5, 6,
    // 5.25) by the mirror and (15.25, 32, 33.5) by the world. The world also scales y by 2, so a
    // swapped order cannot give the same numbers.
    multiply(lbx, m, expected);

    rig->Realize(0);
    for (int index = 0; index < 16; ++index) {
        EXPECT_NEAR(Attached(1)->worldMatrix[index], expected[index], kPoseTolerance) << index;
    }
    // The fall model has no locator: it keeps the matrix the host gave it.
    ExpectMatrix(Attached(0)->worldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, kExact);
}

TEST_F(AttachedModelsTest, EachLocatorMissingInTurn) {
    model->AddLocator("fall", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
    ExpectMatrix(Attached(1)->worldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, kExact);

    // Renaming the only locator takes it from "fall" and gives it to "sabel" in one step.
    model->geometry.locators[0].name = "sabel";
    // Without this move both models would end at x = -1, and a stale fall matrix could not be told
    // from a fresh one. Now the fall model keeps -1 while the sabel model gets -1 + 10 = 9.
    model->worldMatrix[12] = 10;
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
    ExpectMatrix(Attached(1)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 2, 3, 1});
}

TEST_F(AttachedModelsTest, ElapsedTimeHasNoEffect) {
    model->AddLocator("fall", 0, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Realize(0);
    // A copy, because the next Realize writes into the same matrix.
    float first[16];
    std::copy(Attached(0)->worldMatrix, Attached(0)->worldMatrix + 16, first);
    // A usual frame, the shortest one and the largest 32-bit value, each compared for exact
    // equality with the run at 0.
    for (uint32_t elapsed : {1u, 16u, 0xFFFFFFFFu}) {
        rig->Realize(elapsed);
        for (int index = 0; index < 16; ++index) {
            EXPECT_EQ(Attached(0)->worldMatrix[index], first[index]);
        }
    }
}

// The model's parts missing one at a time, or asked for with another argument than the
// host's 0: the attached models stay where they are.
TEST_F(AttachedModelsTest, AModelWithoutANodeGeometryAnimationOrBonesLeavesTheAttachedModels) {
    model->AddLocator("fall", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    model->AddLocator("sabel", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    rig->Realize(0);
    const float fallBefore[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1};
    const float sabelBefore[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 5, 6, 1};
    // Bytes are compared, so even a 0 turned into -0 counts as a change. ASSERT ends the test
    // here, as the loop below means nothing from a wrong start.
    ASSERT_EQ(std::memcmp(Attached(0)->worldMatrix, fallBefore, sizeof(fallBefore)), 0);
    ASSERT_EQ(std::memcmp(Attached(1)->worldMatrix, sabelBefore, sizeof(sabelBefore)), 0);

    enum class Missing { kNode, kGeometry, kAnimation, kBones };
    // Starts past 60 and 61, the ids the attached models take.
    uint32_t seed = 70;
    for (const Missing missing : {Missing::kNode, Missing::kGeometry, Missing::kAnimation, Missing::kBones}) {
        const EntityId id = MakeId(seed++);
        TestModel* partless = MakeModel(id);
        // The partless model has both locators and every part but one, so only the missing part
        // can keep the attached models in place.
        partless->geometry.locators = model->geometry.locators;
        partless->withoutNode = missing == Missing::kNode;
        partless->node.geometry = missing == Missing::kGeometry ? nullptr : &partless->geometry;
        partless->withoutAnimation = missing == Missing::kAnimation;
        partless->animation.withoutBones = missing == Missing::kBones;
        // A pose that would move both attached models if it were used.
        partless->worldMatrix[12] = 50;
        Bind(rig, id, characterId);
        rig->Realize(0);
        const int label = static_cast<int>(missing);
        EXPECT_EQ(std::memcmp(Attached(0)->worldMatrix, fallBefore, sizeof(fallBefore)), 0) << label;
        EXPECT_EQ(std::memcmp(Attached(1)->worldMatrix, sabelBefore, sizeof(sabelBefore)), 0) << label;
    }
}

TEST_F(AttachedModelsTest, DeletedAttachedModelIsSkipped) {
    model->AddLocator("fall", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    model->AddLocator("sabel", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    rig->Realize(0);
    // Fetched before Forget, so the check at the end does not lean on the list of created models
    // afterwards.
    TestModel* sabel = Attached(1);
    Forget(Attached(0)->Id);
    // Moves y from 5 to 6, which proves the second model was really written again after the first
    // was skipped.
    model->worldMatrix[13] = 1;
    rig->Realize(0);
    ExpectMatrix(sabel->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 6, 6, 1});
}

// FindLocator's 0 is an index like any other; a negative one is a missing locator.
TEST_F(AttachedModelsTest, LocatorZeroIsFoundAndANegativeIndexIsMissing) {
    // As the only locator it has index 0; code that took 0 for "not found" would leave the second
    // model at the identity.
    model->AddLocator("sabel", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    rig->Realize(0);
    ExpectMatrix(Attached(1)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 5, 6, 1});
    ExpectMatrix(Attached(0)->worldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, kExact);
}

}  // namespace
