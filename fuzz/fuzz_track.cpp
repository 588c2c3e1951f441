// Any bytes as a track file in a scene of fuzzed bones and locators, then messages 0 and 1 and frames of
// Execute and Realize with fuzzed elapsed times, world matrices, bones and locators.
#include <cstdlib>

#include "devhost/dev_host.h"
#include "devhost/scene_builder.h"
#include "fuzz_input.h"
#include "memory_files.h"
#include "module/dma_interface.h"

// One input becomes a track file, a scene and a run of up to 63 frames. The frame count, flags,
// act text and track bytes are read first; bones, locators and per-frame changes draw on what
// follows. MemoryFiles stands in as the core's file service and is declared outside the host's
// block, so it outlives the host. SceneBuilder must make the model and character before the rig.
// After the frames all entities are destroyed, and only then must live blocks, bad frees and open
// handles be zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t frames = input.Byte();
    const uint8_t flags = input.Byte();
    const std::string act = input.Bytes(8);
    const std::string track = input.Bytes(255);

    MemoryFiles files;
    files.path = "resource\\animation\\fuzz.cam";
    files.content = track;
    {
        devhost::DevHost host(".");
        host.core()->fileService = &files;
        host.render().keepAll = false;
        host.Connect(&DMAInterface);
        records::Scene scene;
        scene.track = "fuzz";
        scene.realize = (flags & 2) != 0;
        if ((flags & 1) != 0) {
            scene.actType = act;
        }
        // One to three bones, never none, which keeps the modulo for a locator's bone defined and
        // its index in range: byte 7 with three bones gives bone 1.
        const size_t boneCount = 1 + input.Byte() % 3;
        scene.bones.resize(boneCount);
        for (records::Matrix16& bone : scene.bones) {
            for (float& value : bone) {
                value = input.Float();
            }
        }
        for (const char* name : {"fall", "sabel"}) {
            if ((input.Byte() & 1) != 0) {
                records::SceneLocator locator;
                locator.name = name;
                locator.bone = static_cast<int32_t>(input.Byte() % boneCount);
                for (float& value : locator.local) {
                    value = input.Float();
                }
                scene.locators.push_back(locator);
            }
        }
        devhost::SceneBuilder builder(host, scene);
        std::string error;
        EntityId rig;
        if (!builder.MakeModelAndCharacter(&error) || !builder.AddRig(&rig, &error)) {
            std::abort();
        }
        if ((flags & 4) == 0) {
            // Bound to no character: the act.type lookup finds no entity.
            devhost::HostMessage bind;
            bind.Integer(0).Id(builder.model()).Id(EntityId{});
            host.Send(rig, bind);
        }
        devhost::HostModel* followed = host.Model(builder.model());
        for (uint8_t frame = 0; frame < frames % 64; ++frame) {
            for (float& value : followed->worldMatrix) {
                // About one value in eight changes; the rest carry over from the frame before, so
                // odd values persist.
                if ((input.Byte() & 7) == 0) {
                    value = input.Float();
                }
            }
            // The byte is read before the flag is tested, so flag 8 does not shift how later input
            // is read.
            if ((input.Byte() & 15) == 0 && (flags & 8) != 0) {
                // The host deletes an attached model between frames.
                const std::vector<EntityId> models = host.EntitiesOfClass("modelr");
                // At least one model must remain, as the loop writes through `followed` on the
                // next frame.
                if (models.size() > 1) {
                    host.DeleteEntity(models.back());
                }
            }
            host.RunFrame(input.Word());
        }
        host.DestroyAllEntities();
        if (host.ledger().LiveCount() != 0 || host.ledger().BadFrees() != 0 || files.openHandles != 0) {
            std::abort();
        }
    }
    return 0;
}
