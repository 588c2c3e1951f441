// The keys a page sends to the live preview, of any bytes: a reason, or keys that are finite
// floats and read back bit for bit from the text the page is sent, and an edit within them that
// leaves as many keys, all finite, or says why not.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "serve/key_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    live::KeyBody body;
    std::string error;
    if (!live::ParseKeyBody(text, 64, &body, &error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    if (body.keys.empty() || body.keys.size() > 64 || (body.place && body.place->key >= body.keys.size())) {
        std::abort();
    }
    for (const CameraKey& key : body.keys) {
        for (float value : {key.x, key.y, key.z, key.ax, key.ay, key.az}) {
            if (!std::isfinite(value)) {
                std::abort();
            }
        }
    }
    const live::KeyEdit& edit = body.edit;
    if (edit.spread) {
        const std::vector<uint32_t>& steps = edit.spread->controls;
        if (edit.spread->key >= body.keys.size() || !(edit.spread->radius >= 0)) {
            std::abort();
        }
        for (size_t index = 0; index < steps.size(); ++index) {
            if (steps[index] >= body.keys.size() || (index > 0 && steps[index] <= steps[index - 1])) {
                std::abort();
            }
        }
    }
    if (edit.rebake &&
        !(edit.rebake->first < edit.rebake->last && edit.rebake->last < edit.rebake->controls.size())) {
        std::abort();
    }
    std::vector<CameraKey> edited = body.keys;
    std::string why;
    if (live::ApplyKeyEdit(edit, &edited, &why)) {
        if (edited.size() != body.keys.size()) {
            std::abort();
        }
        for (const CameraKey& key : edited) {
            for (float value : {key.x, key.y, key.z, key.ax, key.ay, key.az}) {
                if (!std::isfinite(value)) {
                    std::abort();
                }
            }
        }
    } else if (why.empty() ||
               std::memcmp(edited.data(), body.keys.data(), body.keys.size() * sizeof(CameraKey)) != 0) {
        std::abort();
    }
    live::KeyBody again;
    if (!live::ParseKeyBody("{\"keys\": " + live::KeysJson(body.keys) + "}", 64, &again, &error) ||
        again.keys.size() != body.keys.size() ||
        std::memcmp(again.keys.data(), body.keys.data(), body.keys.size() * sizeof(CameraKey)) != 0) {
        std::abort();
    }
    return 0;
}
