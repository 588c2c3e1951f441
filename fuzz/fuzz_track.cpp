// Any bytes as a track file, then messages 0 and 1 and frames of Execute and Realize with
// fuzzed elapsed times, world matrices, bones and locators.
#include <cstdlib>

#include "devhost/dev_host.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/memory_files.h"
#include "module/dma_interface.h"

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
        EntityId model, character, rig;
        host.CreateEntity(&model, "modelr");
        host.CreateEntity(&character, "character");
        if ((flags & 1) != 0) {
            host.AttributesOf(character).Set("act.type", act);
        }
        devhost::HostModel* followed = host.Model(model);
        const size_t boneCount = 1 + input.Byte() % 3;
        std::vector<std::vector<float>> bones(boneCount, std::vector<float>(16));
        for (auto& bone : bones) {
            for (float& value : bone) {
                value = input.Float();
            }
        }
        followed->SetBones(bones);
        for (const char* name : {"fall", "sabel"}) {
            if ((input.Byte() & 1) != 0) {
                devhost::Locator locator;
                locator.name = name;
                locator.bone = static_cast<int32_t>(input.Byte() % boneCount);
                for (float& value : locator.local) {
                    value = input.Float();
                }
                followed->geometry.locators.push_back(locator);
            }
        }
        host.CreateEntity(&rig, "Shotrig");
        Entity* object = host.EntityObject(rig);
        object->Init();
        if ((flags & 2) != 0) {
            host.AddToLayer("realize", rig, 2);
        }
        devhost::HostMessage bind;
        bind.Integer(0).Id(model).Id((flags & 4) != 0 ? character : EntityId{});
        host.Send(rig, bind);
        devhost::HostMessage load;
        load.Integer(1).Text("fuzz");
        host.Send(rig, load);
        for (uint8_t frame = 0; frame < frames % 64; ++frame) {
            for (float& value : followed->worldMatrix) {
                if ((input.Byte() & 7) == 0) {
                    value = input.Float();
                }
            }
            if ((input.Byte() & 15) == 0 && (flags & 8) != 0) {
                // The host deletes an attached model between frames.
                const std::vector<EntityId> models = host.EntitiesOfClass("modelr");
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
