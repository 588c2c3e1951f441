/*
 * Turns a track into plot data, one sample a key in track order, with the model marked at the
 * origin.
 */
#include "tools/track_picture.h"

#include "shotrig/host_camera.h"

namespace tools {

pathplot::PathPicture TrackPicture(const std::string& name, const TrackData& track) {
    pathplot::PathPicture picture;
    picture.title = "Camera keys of " + name;
    picture.subtitle = std::to_string(track.keys.size()) + " keys at 15 a second, in the model's frame " +
                       "(identity world, no eye height)";
    for (const CameraKey& key : track.keys) {
        const HostCamera camera = HostCameraOfKey(key);
        const Vector3& eye = camera.eye;
        // The look vector is an offset from the eye: eye (1, 1, 5) with look (0, 0, -1) gives the
        // second point (1, 1, 4).
        picture.samples.push_back(
            {eye, Vector3{eye.x + camera.look.x, eye.y + camera.look.y, eye.z + camera.look.z}});
    }
    picture.model = Vector3{0, 0, 0};
    return picture;
}

}  // namespace tools
