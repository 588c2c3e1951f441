/*
 * Turns a track's keys into frames and a path: TrackPicture takes its samples from the frames
 * KeyAsFrame builds, so both show the same eyes and targets.
 */
#include "tools/pictures/track_picture.h"

#include <cmath>

#include "rules/clock.h"
#include "rules/host_camera.h"
#include "rules/shotrig_api.h"

namespace tools {

// `index` must be below track.keys.size(); it is not checked here.
records::FrameRecord KeyAsFrame(const TrackData& track, size_t index) {
    records::FrameRecord frame;
    frame.frame = index;
    // Rounded to the nearest millisecond from the key's own number, so roundings don't add up: key
    // 1 is at 67, key 2 at 133.
    frame.timeMs = static_cast<uint64_t>(std::llround(KeyMilliseconds(static_cast<double>(index))));
    const HostCamera camera = HostCameraOfKey(track.keys[index]);
    const Vector3 eye{camera.eye.x, camera.eye.y, camera.eye.z};
    // The look is an offset from the eye: eye (1, 2, 3) with look (0, 0, 1) gives target (1, 2,
    // 4).
    frame.camera = {eye, Vector3{eye.x + camera.look.x, eye.y + camera.look.y, eye.z + camera.look.z},
                    Vector3{0, 1, 0}};
    return frame;
}

pathplot::PathPicture TrackPicture(const std::string& name, const TrackData& track) {
    pathplot::PathPicture picture;
    picture.title = "Camera keys of " + name;
    picture.subtitle = std::to_string(track.keys.size()) + " keys at 15 a second, in the model's frame " +
                       "(identity world, no eye height)";
    for (size_t index = 0; index < track.keys.size(); ++index) {
        const records::FrameRecord frame = KeyAsFrame(track, index);
        picture.samples.push_back({(*frame.camera)[0], (*frame.camera)[1]});
    }
    picture.model = Vector3{0, 0, 0};
    return picture;
}

}  // namespace tools
