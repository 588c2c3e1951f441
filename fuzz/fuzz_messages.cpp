// Message streams of any codes, ids and names (up to 256 bytes, unterminated, with separators,
// drives and ".."): no path outside the track folder is ever asked for, nothing leaks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devhost/dev_host.h"
#include "fuzz_input.h"
#include "module/dma_interface.h"

namespace {

// Each input sends a rig up to 15 messages, one frame after each, and then inspects the paths the
// host recorded. Folder builds the resource tree on its first call and hands the same root to
// later runs in the process, so only messages and frame times vary. Name supplies text fields,
// either raw bytes or joined path pieces. Paths are checked first; leak counts are read only after
// all entities are destroyed.
const std::string& Folder() {
    static const std::string root = [] {
        namespace fs = std::filesystem;
        const fs::path path = fs::temp_directory_path() / "shotrig-fuzz-messages";
        fs::create_directories(path / "resource" / "animation" / "sub");
        std::ofstream(path / "resource" / "animation" / "ok.cam", std::ios::binary) << std::string(72, '\0');
        std::ofstream(path / "resource" / "animation" / "sub" / "ok.cam", std::ios::binary)
            << std::string(48, 'a');
        // Sits two levels above the animation folder, so a climbing name such as "..\..\secret"
        // has a real file to reach.
        std::ofstream(path / "secret.cam", std::ios::binary) << std::string(48, 's');
        return path.string();
    }();
    return root;
}

const char* const kPieces[] = {"..", "\\",     "/",    "C:",  "ok", "sub",
                               ".",  "secret", "..\\", "../", "z:", "\\\\"};

std::string Name(FuzzInput& input) {
    if ((input.Byte() & 1) != 0) {
        return input.Bytes(255) + ((input.Byte() & 1) != 0 ? std::string(256, 'n') : std::string());
    }
    // Joins up to seven pieces, none giving an empty name. Bytes 2, 20, 7 give "..\secret": two
    // pieces, 20 % 12 = 8 and then 7.
    std::string name;
    const size_t pieces = input.Byte() % 8;
    for (size_t index = 0; index < pieces; ++index) {
        name += kPieces[input.Byte() % (sizeof(kPieces) / sizeof(kPieces[0]))];
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    devhost::DevHost host(Folder());
    host.render().keepAll = false;
    host.Connect(&DMAInterface);
    EntityId model, rig;
    host.CreateEntity(&model, "modelr");
    host.CreateEntity(&rig, "Shotrig");
    Entity* object = host.EntityObject(rig);
    object->Init();
    const size_t count = input.Byte() % 16;
    for (size_t index = 0; index < count; ++index) {
        devhost::HostMessage message;
        message.SetUnterminatedStrings((input.Byte() & 1) != 0);
        const uint8_t kind = input.Byte();
        // Weighted towards codes 0 and 1, 100 byte values each; only the remaining 56 draw a raw
        // word, so 150 gives 1.
        const int32_t code = kind < 100 ? 0 : (kind < 200 ? 1 : static_cast<int32_t>(input.Word()));
        message.Integer(code);
        const size_t fields = input.Byte() % 4;
        for (size_t field = 0; field < fields; ++field) {
            const uint8_t type = input.Byte() % 3;
            if (type == 0) {
                // Starts as a live model, so about half the ids name a real entity and the others
                // are six raw words.
                EntityId id = model;
                if ((input.Byte() & 1) != 0) {
                    for (uint32_t& word : id.words) {
                        word = input.Word();
                    }
                }
                message.Id(id);
            } else if (type == 1) {
                message.Text(Name(input));
            } else {
                message.Integer(static_cast<int32_t>(input.Word()));
            }
        }
        host.Send(rig, message);
        host.RunFrame(input.Word());
    }
    for (const std::string& path : host.files().requestedPaths()) {
        // rfind from position 0 is a starts-with test. The limit of 255 counts the 19-character
        // prefix too.
        if (path.rfind("resource\\animation\\", 0) != 0 || path.size() > 255) {
            std::fprintf(stderr, "asked for \"%s\"\n", path.c_str());
            std::abort();
        }
    }
    for (const std::string& path : host.files().refusedPaths()) {
        std::fprintf(stderr, "asked for \"%s\", which leaves the folder\n", path.c_str());
        std::abort();
    }
    host.DestroyAllEntities();
    if (host.ledger().LiveCount() != 0 || host.files().OpenCount() != 0) {
        std::abort();
    }
    return 0;
}
