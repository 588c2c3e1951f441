#include "devhost/model_motion.h"

#include <algorithm>
#include <cstring>

#include "devhost/models.h"
#include "rules/motion.h"

namespace devhost {

void ModelMotion::Place(HostModel* model, uint64_t timeMs) {
    // Below the key count, a size_t.
    const auto key = static_cast<size_t>(MotionKeyAt(timeMs, motion_.rate, motion_.KeyCount()));
    if (key == shown_ || model == nullptr) {
        return;
    }
    if (!motion_.world.empty()) {
        const records::Matrix16& world = motion_.world[key];
        std::copy(world.begin(), world.end(), model->worldMatrix);
    }
    if (!motion_.bones.empty()) {
        const std::vector<records::Matrix16>& bones = motion_.bones[key];
        // The skeleton was made from the first key, so every key fills it exactly.
        if (model->animation.bones.size() == bones.size() * 16) {
            std::memcpy(model->animation.bones.data(), bones.data(),
                        bones.size() * sizeof(records::Matrix16));
        }
    }
    shown_ = key;
}

}  // namespace devhost
