// What the glTF tests share: the reference camera written out, followed models, track files and
// the module's playback, and a comparison of keys that sees a jump of a turn.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "records/scene.h"
#include "rules/camera_key.h"
#include "tests/tolerances.h"
#include "tools/formats/scene_file.h"
#include "tools/formats/track_file.h"

namespace gltf_test {

namespace fs = std::filesystem;

constexpr double kExactPi = 3.14159265358979323846;
// Keys computed in double and stored as floats: kPoseTolerance. The module's single-precision
// playback against the reference in double, on the scenes' larger values: kScaledPoseTolerance.

// The reference camera, written out: a glTF camera looks down -z with +y up; the key turns it by
// roll az about z, then pitch ax about x, then yaw ay about y (column vectors).
inline glm::dmat3 CameraRotation(double ax, double ay, double az) {
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay),
                 cz = std::cos(az), sz = std::sin(az);
    // glm takes columns.
    const glm::dmat3 yaw(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
    const glm::dmat3 pitch(1, 0, 0, 0, cx, sx, 0, -sx, cx);
    const glm::dmat3 roll(cz, sz, 0, -sz, cz, 0, 0, 0, 1);
    return yaw * pitch * roll;
}

inline glm::dvec3 Mirror(const glm::dvec3& v) { return {-v.x, v.y, v.z}; }

// A glTF world matrix as the host keeps a model's: x mirrored, row vectors, row order.
inline records::Matrix16 HostRows(const glm::dmat4& gltf) {
    records::Matrix16 rows;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Row-vector element (r, c) is the column-vector element (c, r).
            const double sign = ((r == 0) != (c == 0)) ? -1.0 : 1.0;
            rows[static_cast<size_t>(4 * r + c)] = static_cast<float>(sign * gltf[r][c]);
        }
    }
    return rows;
}

inline glm::dmat4 Placed(const glm::dvec3& translation, double yaw, const glm::dvec3& scale) {
    glm::dmat4 matrix(CameraRotation(0, yaw, 0));
    for (int column = 0; column < 3; ++column) {
        matrix[column] *= scale[column];
    }
    matrix[3] = glm::dvec4(translation, 1);
    return matrix;
}

// Followed models the tests place the camera under.
inline const glm::dmat4 kStill(1.0);
inline const glm::dmat4 kTurnedAndScaled = Placed({2, -1, 4}, 0.7, {1.5, 0.8, 1.2});

inline std::vector<CameraKey> ReadKeys(const std::string& path) {
    tools::TrackData track;
    std::string error;
    EXPECT_TRUE(tools::ReadTrackFile(path, &track, &error)) << error;
    return track.keys;
}

inline void WriteKeys(const std::string& path, const std::vector<CameraKey>& keys) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(keys.data()),
              static_cast<std::streamsize>(keys.size() * sizeof(CameraKey)));
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline devhost::PlayResult Play(const records::Scene& scene, const std::string& root) {
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = root;
    return devhost::PlayScene(scene, options);
}

inline std::vector<double> Quaternion(const glm::dvec3& axis, double angle) {
    const glm::dvec3 part = glm::normalize(axis) * std::sin(angle / 2);
    return {part.x, part.y, part.z, std::cos(angle / 2)};
}

inline std::vector<float> Floats(const std::vector<double>& values) {
    return std::vector<float>(values.begin(), values.end());
}

// A camera path of the kind that breaks conversions: yaw across the half turn, steep pitch both
// ways, a roll, and a move.
inline CameraKey Swoop(size_t index) {
    const double t = static_cast<double>(index) / 15.0;
    return {static_cast<float>(3 * std::sin(t)), static_cast<float>(1 + 0.5 * t),
            static_cast<float>(4 - 2 * t),       static_cast<float>(1.39 * std::sin(2.1 * t)),
            static_cast<float>(2.6 + 0.9 * t),   static_cast<float>(0.4 * std::cos(t))};
}

// A model that pitches and grows as it walks: the eye height's direction in its frame changes
// at every key, which falls between the camera's keys.
inline records::SceneMotion TiltingMotion() {
    records::SceneMotion motion;
    motion.rate = 7;
    for (int key = 0; key < 21; ++key) {
        glm::dmat4 world = Placed({0.3 * key, 0.1 * key, -0.2 * key}, 0.15 * key, glm::dvec3(1 + 0.04 * key));
        world = world * glm::dmat4(CameraRotation(0.05 * key, 0, 0));
        motion.world.push_back(HostRows(world));
    }
    return motion;
}

// Angles equal up to one whole number of turns for the whole track, so a jump shows.
inline void ExpectSameKeys(const std::vector<CameraKey>& actual, const std::vector<CameraKey>& expected,
                           const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    const double turn = 2 * kExactPi;
    double offsets[3] = {0, 0, 0};
    for (size_t index = 0; index < actual.size(); ++index) {
        const float got[6] = {actual[index].x,  actual[index].y,  actual[index].z,
                              actual[index].ax, actual[index].ay, actual[index].az};
        const float want[6] = {expected[index].x,  expected[index].y,  expected[index].z,
                               expected[index].ax, expected[index].ay, expected[index].az};
        for (int value = 0; value < 6; ++value) {
            double difference = static_cast<double>(got[value]) - want[value];
            if (value >= 3) {
                if (index == 0) {
                    offsets[value - 3] = turn * std::round(difference / turn);
                }
                difference -= offsets[value - 3];
            }
            // Relative past 1: a float holds 7 digits whatever the size.
            const double tolerance =
                kPoseTolerance * std::max(1.0, std::abs(static_cast<double>(want[value])));
            EXPECT_NEAR(difference, 0.0, tolerance) << label << ", key " << index << ", value " << value;
        }
    }
}

// A file's bytes summed up (FNV-1a), "none" when it does not exist: outputs and inputs compared
// before and after a run. What is no regular file, or too large to read in a test, is told by its
// kind and size.
inline std::string Checksum(const fs::path& path) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    if (failure || !fs::exists(status)) {
        return "none";
    }
    if (!fs::is_regular_file(status)) {
        return "kind " + std::to_string(static_cast<int>(status.type()));
    }
    const uintmax_t size = fs::file_size(path, failure);
    if (size > (uintmax_t{64} << 20)) {
        return "size " + std::to_string(size);
    }
    std::ifstream in(path, std::ios::binary);
    uint64_t sum = 14695981039346656037ull;
    for (char c; in.get(c);) {
        sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return std::to_string(sum);
}

}  // namespace gltf_test
