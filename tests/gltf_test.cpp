// Camera tracks from and to glTF: the frames as the module plays them, sampling of every
// interpolation, the round trip, and what bad files and flags give.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "tests/temp_folder.h"
#include "tools/gltf_frames.h"
#include "tools/gltf_track.h"
#include "tools/scene_file.h"
#include "tools/track_file.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
// Keys computed in double and stored as floats.
constexpr double kKeyTolerance = 1e-5;
// The module's single-precision playback against the reference in double.
constexpr double kPlayTolerance = 1e-4;

// The reference camera, written out: a glTF camera looks down -z with +y up; the key turns it by
// roll az about z, then pitch ax about x, then yaw ay about y (column vectors).
glm::dmat3 CameraRotation(double ax, double ay, double az) {
    // Pitch turns the look (0, 0, -1) into (0, sin ax, -cos ax), so a positive ax looks up. Yaw
    // turns it into (-sin ay, 0, -cos ay), so a quarter turn looks along -x.
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay),
                 cz = std::cos(az), sz = std::sin(az);
    // glm takes columns.
    const glm::dmat3 yaw(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
    const glm::dmat3 pitch(1, 0, 0, 0, cx, sx, 0, -sx, cx);
    const glm::dmat3 roll(cz, sz, 0, -sz, cz, 0, 0, 0, 1);
    // The rightmost matrix acts first. Roll turns about the axis the camera looks along, so it
    // leaves the look direction alone; another order would let az move it.
    return yaw * pitch * roll;
}

// Mirroring twice gives the vector back, so the same function serves both directions between glTF
// and the host.
glm::dvec3 Mirror(const glm::dvec3& v) { return {-v.x, v.y, v.z}; }

// A glTF world matrix as the host keeps a model's: x mirrored, row vectors, row order.
records::Matrix16 HostRows(const glm::dmat4& gltf) {
    // Mirroring x on both sides of a matrix flips the elements in which exactly one index is x;
    // element (0, 0) flips twice and keeps its sign. The transpose comes from the indexing, since
    // glm's gltf[r] is a column. A translation (1, 2, 3) lands in elements 12 to 14 as -1, 2, 3.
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

// Scales first, then turns, then moves, the order glTF gives a node's own transform. Multiplying
// the columns by the scale stretches the model's own axes before the turn; multiplying rows would
// stretch the world's axes instead.
glm::dmat4 Placed(const glm::dvec3& translation, double yaw, const glm::dvec3& scale) {
    glm::dmat4 matrix(CameraRotation(0, yaw, 0));
    for (int column = 0; column < 3; ++column) {
        matrix[column] *= scale[column];
    }
    matrix[3] = glm::dvec4(translation, 1);
    return matrix;
}

// Followed models the tests place the camera under.
const glm::dmat4 kStill(1.0);
// The uneven scale shows up mistakes that a plain turn would hide. The Car node in
// TheWrittenScenePlaysTheGltfCamera repeats these numbers and is compared with this matrix, so
// change the two together.
const glm::dmat4 kTurnedAndScaled = Placed({2, -1, 4}, 0.7, {1.5, 0.8, 1.2});

// Uses EXPECT because googletest's ASSERT macros need a function that returns void. After a failed
// read the caller goes on with whatever keys were read, and its own size check then reports the
// difference.
std::vector<CameraKey> ReadKeys(const std::string& path) {
    tools::TrackData track;
    std::string error;
    EXPECT_TRUE(tools::ReadTrackFile(path, &track, &error)) << error;
    return track.keys;
}

// Writes the keys' memory as it stands, with no header or count, so the file's length alone tells
// how many keys it has.
void WriteKeys(const std::string& path, const std::vector<CameraKey>& keys) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(keys.data()),
              static_cast<std::streamsize>(keys.size() * sizeof(CameraKey)));
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built module on the scene instead of a model of it, so tests that use this compare
// against real playback. The root is the folder that holds resource/animation.
devhost::PlayResult Play(const records::Scene& scene, const std::string& root) {
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = root;
    return devhost::PlayScene(scene, options);
}

// A glTF written by the test: nodes with their rest pose, and animations of their channels.
struct TestNode {
    std::string name;
    // An index into the same list, or -1 for a root. A parent must stand before its children,
    // because WriteGltf adds the child to a node it has already written.
    int parent = -1;
    bool camera = false;
    // An empty vector leaves the property out of the file, so glTF's default holds. Rotations are
    // quaternions in the order x, y, z, w.
    std::vector<double> translation, rotation, scale;
};
// One animated property of one node. Values lie flat, three floats a key, or four for a rotation;
// CUBICSPLINE has three such groups a key: the in-tangent, the value and the out-tangent.
struct TestChannel {
    int node;
    std::string path;
    std::string interpolation;
    std::vector<float> times;
    std::vector<float> values;
};
struct TestAnimation {
    std::string name;
    std::vector<TestChannel> channels;
};

// Gives the values a buffer, a view and an accessor of their own and returns the accessor's index,
// so the offsets stay zero. No count is checked against another here, which lets a test write
// times and values that do not pair up.
int AddFloats(tinygltf::Model* model, const std::vector<float>& values, int type) {
    tinygltf::Buffer buffer;
    buffer.data.resize(values.size() * sizeof(float));
    std::memcpy(buffer.data.data(), values.data(), buffer.data.size());
    model->buffers.push_back(buffer);
    tinygltf::BufferView view;
    view.buffer = static_cast<int>(model->buffers.size() - 1);
    view.byteLength = buffer.data.size();
    model->bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = static_cast<int>(model->bufferViews.size() - 1);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    accessor.count = values.size() / static_cast<size_t>(tinygltf::GetNumComponentsInType(type));
    // glTF requires bounds on an animation's key times. The first and last value serve as the
    // bounds because the times ascend; an empty list must not be passed, as front and back need an
    // element.
    if (type == TINYGLTF_TYPE_SCALAR) {
        accessor.minValues = {values.front()};
        accessor.maxValues = {values.back()};
    }
    model->accessors.push_back(accessor);
    return static_cast<int>(model->accessors.size() - 1);
}

// Builds a whole glTF in memory and writes it as text. The nodes keep their order, so a channel's
// node number is an index into the list passed in. Returns the path even if writing failed, with
// the failure already recorded.
std::string WriteGltf(const fs::path& path, const std::vector<TestNode>& nodes,
                      const std::vector<TestAnimation>& animations) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.perspective.yfov = 0.8;
    camera.perspective.znear = 0.1;
    model.cameras.push_back(camera);
    tinygltf::Scene scene;
    for (size_t index = 0; index < nodes.size(); ++index) {
        tinygltf::Node node;
        node.name = nodes[index].name;
        // Camera nodes share the one camera made above, number 0; -1 means the node has none.
        node.camera = nodes[index].camera ? 0 : -1;
        node.translation = nodes[index].translation;
        node.rotation = nodes[index].rotation;
        node.scale = nodes[index].scale;
        model.nodes.push_back(node);
        // A node is listed either under its parent or as a root of the scene. In both places glTF
        // would give it two parents.
        if (nodes[index].parent >= 0) {
            model.nodes[static_cast<size_t>(nodes[index].parent)].children.push_back(static_cast<int>(index));
        } else {
            scene.nodes.push_back(static_cast<int>(index));
        }
    }
    model.scenes.push_back(scene);
    for (const TestAnimation& animation : animations) {
        tinygltf::Animation written;
        written.name = animation.name;
        for (const TestChannel& channel : animation.channels) {
            tinygltf::AnimationSampler sampler;
            sampler.input = AddFloats(&model, channel.times, TINYGLTF_TYPE_SCALAR);
            // The path settles the element type: rotations have four components, while
            // translations and scales, the other paths used here, have three.
            sampler.output = AddFloats(&model, channel.values,
                                       channel.path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
            sampler.interpolation = channel.interpolation;
            written.samplers.push_back(sampler);
            tinygltf::AnimationChannel target;
            // Each channel gets the sampler just added, so the sampler and channel numbers within
            // an animation run alike.
            target.sampler = static_cast<int>(written.samplers.size() - 1);
            target.target_node = channel.node;
            target.target_path = channel.path;
            written.channels.push_back(target);
        }
        model.animations.push_back(written);
    }
    tinygltf::TinyGLTF writer;
    // The flags embed images and buffers, ask for indented output and choose text over binary.
    // With the buffers embedded the test has a single file to move or overwrite.
    EXPECT_TRUE(writer.WriteGltfSceneToFile(&model, path.string(), true, true, true, false));
    return path.string();
}

// Gives x, y, z, w as glTF stores them, where glm's constructor takes w first. The axis may have
// any length but zero, which cannot be normalized.
std::vector<double> Quaternion(const glm::dvec3& axis, double angle) {
    const glm::dvec3 part = glm::normalize(axis) * std::sin(angle / 2);
    return {part.x, part.y, part.z, std::cos(angle / 2)};
}

std::vector<float> Floats(const std::vector<double>& values) {
    return std::vector<float>(values.begin(), values.end());
}

// A camera path of the kind that breaks conversions: yaw across the half turn, steep pitch both
// ways, a roll, and a move.
CameraKey Swoop(size_t index) {
    // With t in seconds, the yaw passes pi at about t = 0.6, between keys 9 and 10, and keeps
    // growing. The pitch peaks at 1.39 radians, about 80 degrees, steep but clear of the last
    // degree before vertical that brings a warning.
    const double t = static_cast<double>(index) / 15.0;
    return {static_cast<float>(3 * std::sin(t)), static_cast<float>(1 + 0.5 * t),
            static_cast<float>(4 - 2 * t),       static_cast<float>(1.39 * std::sin(2.1 * t)),
            static_cast<float>(2.6 + 0.9 * t),   static_cast<float>(0.4 * std::cos(t))};
}

// Angles equal up to one whole number of turns for the whole track, so a jump shows.
void ExpectSameKeys(const std::vector<CameraKey>& actual, const std::vector<CameraKey>& expected,
                    const std::string& label) {
    // Leaves this function alone when the sizes differ; the calling test carries on. The loop
    // below needs equal sizes, as it indexes both lists together.
    ASSERT_EQ(actual.size(), expected.size()) << label;
    const double turn = 2 * kPi;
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
                    // Fixed at the first key and used for the rest. If key 0 gives 3.5 where -2.78
                    // was wanted, the difference of 6.28 is one turn and is taken off from then
                    // on. A later jump by a turn then shows as an error of about 6.28, which
                    // rounding at every key would hide.
                    offsets[value - 3] = turn * std::round(difference / turn);
                }
                difference -= offsets[value - 3];
            }
            EXPECT_NEAR(difference, 0.0, kKeyTolerance) << label << ", key " << index << ", value " << value;
        }
    }
}

// Frames

struct FrameCase {
    const char* label;
    CameraKey key;
    glm::dmat4 follow;
    std::optional<std::string> act;
    double eyeHeight;
};

// The module's own playback shows a key as a glTF camera at (x, y, z) turned by yaw ay, pitch ax
// and roll az, followed by the model and seen with x mirrored.
TEST(Frames, KeysPlayAsAGltfCameraSeenWithXMirrored) {
    // Each case plays one key through the module and compares it with the reference worked out in
    // double. For the quarter turn at (1, 2, 3) the glTF eye is (1, 3.5, 3) and the look (-1, 0,
    // 0); with x mirrored the host must show (-1, 3.5, 3) and (1, 0, 0).
    const FrameCase cases[] = {
        {"level, ahead", {0, 0, 0, 0, 0, 0}, kStill, std::nullopt, 1.5},
        {"moved, yaw a quarter turn", {1, 2, 3, 0, 1.5707964f, 0}, kStill, std::nullopt, 1.5},
        {"pitch up, yaw back", {-2, 0.5f, 1, 0.6f, 3.0f, 0}, kStill, "sit", 1.2},
        {"pitch down, yaw negative, rolled", {0.5f, 1, -4, -1.2f, -2.2f, 0.8f}, kStill, "gov", 1.0},
        {"under a turned and scaled model", {1, 2, 3, 0.3f, -0.9f, 0.2f}, kTurnedAndScaled, "sit", 1.2},
        {"steep, under the model", {-3, 1, 0.5f, 1.3f, 2.9f, -0.4f}, kTurnedAndScaled, std::nullopt, 1.5},
    };
    for (const FrameCase& c : cases) {
        TempFolder folder;
        // The same key twice makes a track that stands still, so the pose does not depend on which
        // moment a frame falls on.
        folder.WriteTrack("pinned", {c.key, c.key});
        records::Scene scene;
        scene.track = "pinned";
        scene.frames = 2;
        scene.actType = c.act;
        scene.world = HostRows(c.follow);
        const devhost::PlayResult result = Play(scene, folder.root());
        ASSERT_EQ(result.status, 0) << result.message;
        ASSERT_TRUE(result.frames.back().camera) << c.label;
        const auto& camera = *result.frames.back().camera;

        const glm::dmat3 rotation = CameraRotation(c.key.ax, c.key.ay, c.key.az);
        // The eye height is added after the model's matrix, so the model's scale and turn do not
        // change it. Adding it to the key first would give 0.8 times the height under the scaled
        // model.
        const glm::dvec3 eye =
            glm::dvec3(c.follow * glm::dvec4(c.key.x, c.key.y, c.key.z, 1)) + glm::dvec3(0, c.eyeHeight, 0);
        // Only the turning and scaling part applies to a direction. The result is not normalized,
        // because the module's look point is compared as an offset from the eye and that offset
        // carries the model's scale too.
        const glm::dvec3 look = glm::dmat3(c.follow) * (rotation * glm::dvec3(0, 0, -1));
        const glm::dvec3 hostEye = Mirror(eye), hostLook = Mirror(look);
        const double got[2][3] = {
            {camera[0].x, camera[0].y, camera[0].z},
            {camera[1].x - camera[0].x, camera[1].y - camera[0].y, camera[1].z - camera[0].z}};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got[0][axis], hostEye[axis], kPlayTolerance) << c.label << ", eye " << axis;
            EXPECT_NEAR(got[1][axis], hostLook[axis], kPlayTolerance) << c.label << ", look " << axis;
        }
        // The third vector's y stays 1 for the rolled keys as well, so a key's roll does not tilt
        // what the module hands out here.
        EXPECT_EQ(camera[2].y, 1.0f) << c.label;
    }
}

TEST(Frames, WorldMatricesMirrorBetweenGltfAndTheHost) {
    const glm::dmat4 matrices[] = {Placed({1, 2, 3}, 0, {1, 1, 1}), Placed({0, 0, 0}, kPi / 2, {1, 1, 1}),
                                   kTurnedAndScaled};
    for (const glm::dmat4& matrix : matrices) {
        // Compares the converter with HostRows, which is written separately, before trying the way
        // back. A round trip alone would pass if both directions shared the same mistake.
        const gltf::HostMatrix host = gltf::HostWorldOf(matrix);
        const records::Matrix16 expected = HostRows(matrix);
        for (size_t index = 0; index < 16; ++index) {
            EXPECT_NEAR(host[index], expected[index], kKeyTolerance) << index;
        }
        const glm::dmat4 back = gltf::GltfWorldOf(host);
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                EXPECT_NEAR(back[column][row], matrix[column][row], kKeyTolerance);
            }
        }
    }
    // A glTF translation (1, 2, 3) is the host's row 3 with x mirrored.
    const gltf::HostMatrix moved = gltf::HostWorldOf(Placed({1, 2, 3}, 0, {1, 1, 1}));
    // Exact comparison is fine here, since small whole numbers are held exactly by a float.
    EXPECT_EQ(moved[12], -1.0f);
    EXPECT_EQ(moved[13], 2.0f);
    EXPECT_EQ(moved[14], 3.0f);
}

TEST(Frames, KeysComeBackFromTheirOwnPose) {
    // Every seventh key up to 84 takes in the steep pitches and yaws beyond a whole turn (2.6 +
    // 0.9 * 5.6 is 7.64 radians). The yaw that comes back may differ by a turn, which
    // ExpectSameKeys allows for a single key.
    for (size_t index = 0; index < 90; index += 7) {
        const CameraKey key = Swoop(index);
        const gltf::CameraPose pose = gltf::PoseOfKey(key);
        const glm::dmat3 reference = CameraRotation(key.ax, key.ay, key.az);
        const glm::dmat3 rotation = glm::mat3_cast(pose.rotation);
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                EXPECT_NEAR(rotation[column][row], reference[column][row], kKeyTolerance) << index;
            }
        }
        // The look and up vectors come from the pose's own rotation, so this checks that KeyOfView
        // undoes PoseOfKey. Roll can be recovered only through the up vector, as it leaves the
        // look unchanged.
        const CameraKey back = gltf::KeyOfView(pose.position, rotation * glm::dvec3(0, 0, -1),
                                               rotation * glm::dvec3(0, 1, 0), nullptr);
        ExpectSameKeys({back}, {key}, "key " + std::to_string(index));
    }
}

// Round trip

struct RoundTripCase {
    const char* label;
    glm::dmat4 follow;
    std::optional<std::string> act;
    const char* extension;
};

TEST(GltfRoundTrip, ToGltfThenFromGltfGivesBackTheKeys) {
    const RoundTripCase cases[] = {
        {"world, standing, text", kStill, std::nullopt, ".gltf"},
        {"moved model, sitting, binary", Placed({2, 0, -1}, 0, {1, 1, 1}), "sit", ".glb"},
        {"turned and scaled model, gov", kTurnedAndScaled, "GOV", ".gltf"},
    };
    std::vector<CameraKey> keys;
    // 61 keys at 15 a second are four seconds, with a key on both ends.
    for (size_t index = 0; index < 61; ++index) {
        keys.push_back(Swoop(index));
    }
    for (const RoundTripCase& c : cases) {
        TempFolder folder;
        const std::string track = (folder.path() / "swoop.cam").string();
        WriteKeys(track, keys);
        // The matrix goes in as the host's rows, not as glTF's columns, because the scene file
        // describes the host's model.
        nlohmann::json scene = {{"model", {{"world", HostRows(c.follow)}}}};
        if (c.act) {
            scene["act_type"] = *c.act;
        }
        folder.WriteFile("scene.json", scene.dump());

        std::ostringstream messages;
        const std::string gltfPath = (folder.path() / (std::string("swoop") + c.extension)).string();
        ASSERT_EQ(tools::ToGltfCommand({track, (folder.path() / "scene.json").string(), gltfPath}, messages),
                  kExitOk)
            << messages.str();
        tools::FromGltfOptions from;
        from.input = gltfPath;
        from.camera = gltf::kCameraNodeName;
        from.follow = gltf::kModelNodeName;
        // Without the same act the return trip would take off the height of a standing figure, and
        // the keys' y values would come back shifted.
        from.act = c.act;
        from.output = (folder.path() / "back.cam").string();
        ASSERT_EQ(tools::FromGltfCommand(from, messages), kExitOk) << messages.str();
        ExpectSameKeys(ReadKeys(from.output), keys, c.label);
        // One stream collects the output of both commands, so a warning from either fails the
        // case.
        EXPECT_EQ(messages.str().find("warning"), std::string::npos) << messages.str();
    }
}

// The played camera, to-gltf's eye path and its camera node all show the same eyes.
TEST(GltfRoundTrip, TheEyePathIsThePlayedEye) {
    TempFolder folder;
    std::vector<CameraKey> keys;
    for (size_t index = 0; index < 31; ++index) {
        // Taking every second key doubles the speed of the path, which puts more turn and movement
        // between neighbouring keys.
        keys.push_back(Swoop(index * 2));
    }
    folder.WriteTrack("swoop", keys);
    gltf::ToGltfRequest request;
    request.keys = keys;
    const records::Matrix16 world = HostRows(kTurnedAndScaled);
    std::copy(world.begin(), world.end(), request.world.begin());
    // This is the height that act type "sit" gives the host further down. The two must match, or
    // the eyes differ in y by a constant.
    request.eyeHeight = 1.2;
    std::string bytes, error;
    ASSERT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << error;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string warning;
    ASSERT_TRUE(loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(),
                                           static_cast<unsigned int>(bytes.size()), ""))
        << error;
    ASSERT_EQ(model.meshes.size(), 1u);
    const tinygltf::Accessor& accessor =
        model.accessors[model.meshes[0].primitives[0].attributes.at("POSITION")];
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    // Reads the positions straight from the first buffer at the view's offset, as three packed
    // floats an eye. This relies on to-gltf laying them out that way.
    const float* eyes = reinterpret_cast<const float*>(model.buffers[0].data.data() + view.byteOffset);

    records::Scene scene;
    scene.track = "swoop";
    // 200 ms is three keys; the frames stop before the track wraps.
    scene.frames = 9;
    scene.frameMs = 200;
    scene.actType = "sit";
    scene.world = world;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, 0) << result.message;
    // Stops the test before the loop if the path has fewer eyes than there are keys, since the
    // loop indexes the raw floats without a check.
    ASSERT_EQ(accessor.count, keys.size());
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        // The first frame is shown after 200 ms, not at zero, so frame 0 is key 3. The ninth frame
        // is key 27, short of the last key, 30.
        const size_t key = 3 * (frame + 1);
        const Vector3& eye = (*result.frames[frame].camera)[0];
        EXPECT_NEAR(eye.x, -eyes[3 * key], kPlayTolerance) << frame;
        EXPECT_NEAR(eye.y, eyes[3 * key + 1], kPlayTolerance) << frame;
        EXPECT_NEAR(eye.z, eyes[3 * key + 2], kPlayTolerance) << frame;
    }
}

// Every sample track, through a glTF and back.
TEST(GltfRoundTrip, SampleTracksComeBackAsTheyWere) {
    for (const char* name : {"orbit", "close_orbit", "dolly"}) {
        TempFolder folder;
        const std::string track = std::string(SHOTRIG_SOURCE_DIR "/resource/animation/") + name + ".cam";
        const std::string scene = SHOTRIG_SOURCE_DIR "/scenes/sample.json";
        const std::string gltfPath = (folder.path() / "sample.glb").string();
        std::ostringstream messages;
        ASSERT_EQ(tools::ToGltfCommand({track, scene, gltfPath}, messages), kExitOk) << messages.str();
        tools::FromGltfOptions from;
        from.input = gltfPath;
        from.camera = gltf::kCameraNodeName;
        from.follow = gltf::kModelNodeName;
        // The act has to give the height that the sample scene gives to-gltf, or the eye offset
        // would not cancel and the tracks would come back displaced.
        from.act = "sit";
        from.output = (folder.path() / "back.cam").string();
        ASSERT_EQ(tools::FromGltfCommand(from, messages), kExitOk) << messages.str();
        ExpectSameKeys(ReadKeys(from.output), ReadKeys(track), name);
    }
}

// Three turns in three seconds: the keys stay where the rig blends them the short way, and the
// module's camera turns steadily between keys.
TEST(FromGltf, ASpinningCameraPlaysTheShortWayRound) {
    // One turn a second is 24 degrees between keys, so the short way round is also the way the
    // camera really turns. Over three seconds the angle reaches 6 pi, far outside the range the
    // keys are held to below.
    const double rate = 2 * kPi;  // radians a second
    std::vector<float> times, rotations;
    for (size_t index = 0; index <= 45; ++index) {
        const double t = static_cast<double>(index) / 15.0;
        times.push_back(static_cast<float>(t));
        const std::vector<float> q = Floats(Quaternion({0, 1, 0}, rate * t));
        rotations.insert(rotations.end(), q.begin(), q.end());
    }
    TempFolder folder;
    tools::FromGltfOptions options;
    options.input = WriteGltf(folder.path() / "spin.gltf", {{"Cam", -1, true, {0, 1, 0}, {}, {}}},
                              {{"spin", {{0, "rotation", "LINEAR", times, rotations}}}});
    options.camera = "Cam";
    options.output = (folder.path() / "resource" / "animation" / "spin.cam").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
    const std::vector<CameraKey> keys = ReadKeys(options.output);
    // Three seconds at 15 keys a second, with both ends counted.
    ASSERT_EQ(keys.size(), 46u);
    for (const CameraKey& key : keys) {
        EXPECT_GE(key.ay, -2 * kPi);
        EXPECT_LT(key.ay, 2 * kPi);
    }

    records::Scene scene;
    scene.track = "spin";
    // 100 ms is a key and a half: every other frame falls in the middle of a segment.
    scene.frameMs = 100;
    // The last frame is at 2.9 s, just before the track's end at 3 s, where it would start again.
    scene.frames = 29;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, 0) << result.message;
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const double t = 0.1 * static_cast<double>(frame + 1);
        const glm::dvec3 look = Mirror(CameraRotation(0, rate * t, 0) * glm::dvec3(0, 0, -1));
        const auto& camera = *result.frames[frame].camera;
        const glm::dvec3 played(camera[1].x - camera[0].x, camera[1].y - camera[0].y,
                                camera[1].z - camera[0].z);
        // Both looks have length one, so the length of their difference is about the angle between
        // them in radians.
        EXPECT_LT(glm::length(played - look), kPlayTolerance) << "frame " << frame + 1;
    }
}

// Sampling

struct SamplingCase {
    const char* label;
    std::vector<TestNode> nodes;
    std::vector<TestChannel> channels;
    std::string follow;
    double eyeHeight;
    size_t keyCount;
    std::function<CameraKey(double)> expected;  // of the key's time in seconds
};

TEST(FromGltf, SamplesEveryInterpolationAndParent) {
    const double quarter = kPi / 2;
    // Two quaternions, no turn and a quarter turn about y, laid end to end as the values of a
    // two-key rotation channel.
    const std::vector<float> spin = Floats([&] {
        std::vector<double> values = Quaternion({0, 1, 0}, 0);
        const std::vector<double> end = Quaternion({0, 1, 0}, quarter);
        values.insert(values.end(), end.begin(), end.end());
        return values;
    }());
    // Where the animated values do not change, the channel is there to set the length. In the
    // moving follow case the car gains 5 a second, so x falls from 4 to -6 over two seconds, and y
    // is 3 less the eye height of 1.2, which is 1.8. The cubic case has the out-tangent 3 at the
    // first key and the in-tangent -3 at the second.
    const SamplingCase cases[] = {
        {"linear translation",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 3, 0, -6}}},
         "",
         0,
         16,
         [](double t) { return CameraKey{float(3 * t), 0, float(-6 * t), 0, 0, 0}; }},
        {"step translation",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "STEP", {0, 0.5f, 1}, {1, 0, 0, 2, 0, 0, 3, 0, 0}}},
         "",
         0,
         16,
         [](double t) {
             // STEP holds a value until the next key's time. Key 7 at 0.467 s still has 1, key 8
             // at 0.533 s has 2, and key 15 at 1 s has 3. The small margin keeps rounding from
             // putting a time that lies on a step on the wrong side.
             return CameraKey{t < 0.5 - 1e-9 ? 1.0f : t < 1 - 1e-9 ? 2.0f : 3.0f, 0, 0, 0, 0, 0};
         }},
        {"cubic spline translation: x = 3s - 2s^3 from tangents 3 and -3",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "CUBICSPLINE", {0, 1}, {0, 0, 0, 0, 0, 0, 3, 0, 0, -3, 0, 0, 1, 0, 0, 0, 0, 0}}},
         "",
         0,
         16,
         [](double s) { return CameraKey{float(3 * s - 2 * s * s * s), 0, 0, 0, 0, 0}; }},
        {"linear rotation is a slerp of the yaw",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "rotation", "LINEAR", {0, 1}, spin}},
         "",
         0,
         16,
         [&](double t) { return CameraKey{0, 0, 0, 0, float(quarter * t), 0}; }},
        {"an animated parent carries its child",
         {{"Rig", -1, false, {}, {}, {}}, {"Cam", 0, true, {0, 0, 5}, {}, {}}},
         {{0, "rotation", "LINEAR", {0, 1}, spin}},
         "",
         0,
         16,
         [&](double t) {
             // The child stands 5 behind its parent, so the parent's turn swings it from (0, 0, 5)
             // to (5, 0, 0) while its own yaw follows the parent's.
             const double yaw = quarter * t;
             return CameraKey{float(5 * std::sin(yaw)), 0, float(5 * std::cos(yaw)), 0, float(yaw), 0};
         }},
        {"a parent's scale moves the child and bends its look",
         {{"Rig", -1, false, {}, {}, {2, 3, 4}}, {"Cam", 0, true, {1, 1, 1}, Quaternion({1, 0, 0}, 0.5), {}}},
         {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 0, 0, 0}}},
         "",
         0,
         16,
         [](double) {
             // The child's look (0, sin 0.5, -cos 0.5) is stretched to (0, 3 sin 0.5, -4 cos 0.5),
             // so the pitch falls from 0.5 to about 0.389. Reading the angle from the child's
             // rotation alone would miss this.
             return CameraKey{2, 3, 4, float(std::atan2(3 * std::sin(0.5), 4 * std::cos(0.5))), 0, 0};
         }},
        {"a moving follow node is taken at each key, with the eye height along y",
         {{"Cam", -1, true, {4, 3, 0}, {}, {}}, {"Car", -1, false, {}, {}, {}}},
         {{1, "translation", "LINEAR", {0, 2}, {0, 0, 0, 10, 0, 0}}},
         "Car",
         1.2,
         31,
         [](double t) { return CameraKey{float(4 - 5 * t), 1.8f, 0, 0, 0, 0}; }},
        {"a turned follow node turns the keys' yaw back",
         {{"Cam", -1, true, {0, 0, 0}, Quaternion({0, 1, 0}, 0.3), {}},
          {"Car", -1, false, {0, 0, 2}, Quaternion({0, 1, 0}, 1.0), {}}},
         {{1, "scale", "LINEAR", {0, 1}, {1, 1, 1, 1, 1, 1}}},
         "Car",
         0,
         16,
         [](double) {
             // Seen from the car the camera is 2 along -z, turned back by the car's yaw of 1,
             // which gives about (1.683, 0, -1.081). The yaw is 0.3 - 1.0 = -0.7.
             return CameraKey{float(-2 * std::sin(-1.0)), 0, float(-2 * std::cos(1.0)), 0, -0.7f, 0};
         }},
    };
    for (const SamplingCase& c : cases) {
        TempFolder folder;
        gltf::FromGltfRequest request;
        // The file has a single animation, so the request need not name one.
        request.path = WriteGltf(folder.path() / "case.gltf", c.nodes, {{"move", c.channels}});
        request.camera = "Cam";
        request.follow = c.follow;
        request.eyeHeight = c.eyeHeight;
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << c.label << ": " << error;
        std::vector<CameraKey> expected;
        for (size_t index = 0; index < c.keyCount; ++index) {
            expected.push_back(c.expected(static_cast<double>(index) / 15.0));
        }
        ExpectSameKeys(result.keys, expected, c.label);
    }
}

// A parent that is not itself a camera names the camera below it, as 3D tools export them.
TEST(FromGltf, ACameraIsFoundBelowTheNamedNode) {
    // The outer node has the position and the inner one the camera and its turn. Asking for either
    // must give the same world pose, so both nodes' transforms have to be applied whichever name
    // is used.
    TempFolder folder;
    const std::string path =
        WriteGltf(folder.path() / "nested.gltf",
                  {{"Camera", -1, false, {1, 2, 3}, {}, {}},
                   {"Camera_Orientation", 0, true, {}, Quaternion({0, 1, 0}, 0.5), {}}},
                  {{"move", {{0, "translation", "LINEAR", {0, 1}, {1, 2, 3, 1, 2, 3}}}}});
    for (const char* name : {"Camera", "Camera_Orientation"}) {
        gltf::FromGltfRequest request;
        request.path = path;
        request.camera = name;
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << error;
        // The channel holds the position still, so the first key stands for the track.
        ExpectSameKeys({result.keys.front()}, {{1, 2, 3, 0, 0.5f, 0}}, name);
    }
}

// One track that converts and the warning it must bring. Finding the text is enough in the warning
// cases, while nullptr demands that there be no warnings.
struct WarningCase {
    const char* label;
    std::vector<TestNode> nodes;
    std::vector<TestChannel> channels;
    const char* warning;  // nullptr: none
};

TEST(FromGltf, WarnsOfSteepPitchPartKeysAndAStillCamera) {
    std::vector<float> steep = Floats(Quaternion({1, 0, 0}, 89.5 * kPi / 180));
    const std::vector<float> level = Floats(Quaternion({1, 0, 0}, 88.5 * kPi / 180));
    // Puts the level pose before the steep one, so the camera climbs from 88.5 to 89.5 degrees in
    // one second. Key k is at 88.5 + k/15, which passes 89 between keys 7 and 8, so keys 8 to 15
    // count: eight of them.
    steep.insert(steep.begin(), level.begin(), level.end());
    const WarningCase cases[] = {
        {"clean",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}},
         nullptr},
        {"steep",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "rotation", "LINEAR", {0, 1}, steep}},
         "8 keys look within 1 degree of straight up or down (the first is key 8)"},
        {"part key",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "LINEAR", {0, 1.03f}, {0, 0, 0, 1, 0, 0}}},
         "not a whole number of keys"},
        {"still camera",
         {{"Cam", -1, true, {}, {}, {}}, {"Other", -1, false, {}, {}, {}}},
         {{1, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}},
         "moves neither the camera nor the follow node"},
    };
    // The part key case lasts 1.03 s, which is 15.45 keys. In the still case another node carries
    // the animation, so the conversion succeeds although the camera has no motion.
    for (const WarningCase& c : cases) {
        TempFolder folder;
        gltf::FromGltfRequest request;
        request.path = WriteGltf(folder.path() / "case.gltf", c.nodes, {{"move", c.channels}});
        request.camera = "Cam";
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << error;
        std::string all;
        for (const std::string& warning : result.warnings) {
            all += warning + "\n";
        }
        if (c.warning == nullptr) {
            EXPECT_EQ(all, "") << c.label;
        } else {
            EXPECT_NE(all.find(c.warning), std::string::npos) << c.label << " gave: " << all;
        }
    }
}

// The scene from-gltf writes plays the glTF camera in the module, eye height and all.
TEST(FromGltf, TheWrittenScenePlaysTheGltfCamera) {
    TempFolder folder;
    // A camera keyed at every track key, so the expected pose is the keyed one.
    std::vector<float> times, translations, rotations;
    std::vector<CameraKey> poses;
    for (size_t index = 0; index < 46; ++index) {
        const CameraKey key = Swoop(index);
        poses.push_back(key);
        times.push_back(static_cast<float>(index / 15.0));
        // The camera is raised by 2 above the Swoop path, and the same 2 is added to the expected
        // eye below; the two must stay alike.
        translations.insert(translations.end(), {key.x, key.y + 2, key.z});
        const gltf::CameraPose pose = gltf::PoseOfKey(key);
        rotations.insert(rotations.end(), {float(pose.rotation.x), float(pose.rotation.y),
                                           float(pose.rotation.z), float(pose.rotation.w)});
    }
    tools::FromGltfOptions options;
    // The car's place, turn and scale are those of kTurnedAndScaled, which the scene's world
    // matrix is checked against further down.
    options.input = WriteGltf(
        folder.path() / "shot.gltf",
        {{"Cam", -1, true, {}, {}, {}},
         {"Car", -1, false, {2, -1, 4}, Quaternion({0, 1, 0}, 0.7), {1.5, 0.8, 1.2}}},
        {{"shot",
          {{0, "translation", "LINEAR", times, translations}, {0, "rotation", "LINEAR", times, rotations}}}});
    options.camera = "Cam";
    options.follow = "Car";
    options.act = "sit";
    options.output = (folder.path() / "resource" / "animation" / "shot.cam").string();
    options.scene = (folder.path() / "shot.json").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
    EXPECT_NE(messages.str().find("--resources " + folder.root()), std::string::npos) << messages.str();

    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(ReadText(options.scene), &scene, &error)) << error;
    EXPECT_EQ(scene.track, "shot");
    EXPECT_EQ(scene.actType, std::optional<std::string>("sit"));
    // How the track was made, for a new export to make it again; the file beside the scene.
    ASSERT_TRUE(scene.fromGltf);
    EXPECT_EQ(scene.fromGltf->file, "shot.gltf");
    EXPECT_EQ(scene.fromGltf->camera, "Cam");
    EXPECT_EQ(scene.fromGltf->follow, "Car");
    // No animation was asked for by name, so the scene records none and the text below leaves the
    // entry out.
    EXPECT_EQ(scene.fromGltf->animation, "");
    EXPECT_NE(tools::SceneText(scene).find(
                  "\"from_gltf\": {\"file\": \"shot.gltf\", \"camera\": \"Cam\", \"follow\": \"Car\"}"),
              std::string::npos);
    // One pass of 3 s at 33 ms a frame, stopping before the track starts again.
    EXPECT_EQ(scene.frames, 90u);
    EXPECT_EQ(scene.frameMs, 33u);
    const records::Matrix16 car = HostRows(kTurnedAndScaled);
    for (size_t index = 0; index < 16; ++index) {
        EXPECT_NEAR(scene.world[index], car[index], kKeyTolerance) << index;
    }
    // Replaces the written timing so that frames fall on whole keys: 200 ms is three keys.
    // Fourteen frames end at 2.8 s, key 42 of 45, before the track starts again.
    scene.frameMs = 200;
    scene.frames = 14;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, 0) << result.message;
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const CameraKey& key = poses[3 * (frame + 1)];
        // No eye height is added here. from-gltf takes it off the keys and the host puts it back,
        // so the played eye must be where the glTF camera itself stands.
        const glm::dvec3 eye(key.x, key.y + 2, key.z);
        const glm::dvec3 look = CameraRotation(key.ax, key.ay, key.az) * glm::dvec3(0, 0, -1);
        const auto& camera = *result.frames[frame].camera;
        const glm::dvec3 hostEye(camera[0].x, camera[0].y, camera[0].z);
        const glm::dvec3 hostLook =
            glm::normalize(glm::dvec3(camera[1].x, camera[1].y, camera[1].z) - hostEye);
        EXPECT_LT(glm::length(hostEye - Mirror(eye)), kPlayTolerance) << frame;
        EXPECT_LT(glm::length(hostLook - Mirror(look)), kPlayTolerance) << frame;
    }
}

// The scene holds one world matrix: a moving follow node is held where it is at the first key.
TEST(FromGltf, AMovingFollowNodeIsHeldAtItsFirstPoseInTheScene) {
    TempFolder folder;
    tools::FromGltfOptions options;
    // The camera stands still while the car goes from x = 4 to x = 10. The track follows the car
    // key by key, but the scene has room for a single place.
    options.input = WriteGltf(folder.path() / "chase.gltf",
                              {{"Cam", -1, true, {0, 2, 5}, {}, {}}, {"Car", -1, false, {}, {}, {}}},
                              {{"chase", {{1, "translation", "LINEAR", {0, 1}, {4, 0, 1, 10, 0, 1}}}}});
    options.camera = "Cam";
    options.follow = "Car";
    options.output = (folder.path() / "resource" / "animation" / "chase.cam").string();
    options.scene = (folder.path() / "chase.json").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
    EXPECT_NE(messages.str().find("warning: " + options.input + ": the follow node moves"), std::string::npos)
        << messages.str();
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(ReadText(options.scene), &scene, &error)) << error;
    EXPECT_FALSE(scene.actType.has_value());
    // The car's first position (4, 0, 1) with x mirrored is -4, 0, 1 in the matrix's last row. A
    // later position would show as another x, down to -10.
    EXPECT_EQ(scene.world[12], -4.0f);
    EXPECT_EQ(scene.world[13], 0.0f);
    EXPECT_EQ(scene.world[14], 1.0f);
    // Without a scene nothing is held, so nothing is said.
    options.scene.clear();
    std::ostringstream quiet;
    ASSERT_EQ(tools::FromGltfCommand(options, quiet), kExitOk) << quiet.str();
    EXPECT_EQ(quiet.str(), "");
}

// Errors

struct ErrorCase {
    const char* label;
    std::function<void(TempFolder&, tools::FromGltfOptions&)> arrange;
    const char* message;
};

// Starts each case from a valid glTF and valid options, lets arrange spoil one thing, then checks
// the exit code, the message and that neither a track nor a scene was left behind.
TEST(FromGltf, BadInputNamesTheFileExitsTwoAndWritesNothing) {
    const std::vector<TestNode> nodes = {{"Cam", -1, true, {}, {}, {}}, {"Empty", -1, false, {}, {}, {}}};
    const std::vector<TestChannel> move = {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}};
    const ErrorCase cases[] = {
        {"missing file", [](TempFolder&, tools::FromGltfOptions& o) { o.input += ".none"; }, "cannot open"},
        {"not glTF", [](TempFolder& f, tools::FromGltfOptions&) { f.WriteFile("in.gltf", "{\"asset\": 3"); },
         "not a glTF file"},
        {"no such node", [](TempFolder&, tools::FromGltfOptions& o) { o.camera = "Kamera"; },
         "no node is named \"Kamera\" (the nodes: \"Cam\", \"Empty\")"},
        {"no such follow node", [](TempFolder&, tools::FromGltfOptions& o) { o.follow = "Car"; },
         "no node is named \"Car\""},
        {"not a camera's parent chain", [](TempFolder&, tools::FromGltfOptions& o) { o.camera = "Empty"; },
         "node \"Empty\" is neither a camera nor a parent of one"},
        {"no animation",
         [&](TempFolder& f, tools::FromGltfOptions& o) {
             WriteGltf(f.path() / "in.gltf", nodes, {});
             (void)o;
         },
         "has no animation"},
        {"several animations",
         [&](TempFolder& f, tools::FromGltfOptions&) {
             WriteGltf(f.path() / "in.gltf", nodes, {{"a", move}, {"b", move}});
         },
         "several animations (\"a\", \"b\"): name one with --animation"},
        {"no such animation", [](TempFolder&, tools::FromGltfOptions& o) { o.animation = "walk"; },
         "no animation is named \"walk\""},
        {"shorter than a key",
         [&](TempFolder& f, tools::FromGltfOptions&) {
             // 0.05 s is shorter than the 1/15 s, about 0.067 s, between two keys.
             WriteGltf(f.path() / "in.gltf", nodes,
                       {{"m", {{0, "translation", "LINEAR", {0, 0.05f}, {0, 0, 0, 1, 0, 0}}}}});
         },
         "less than one key"},
        {"times and values apart",
         [&](TempFolder& f, tools::FromGltfOptions&) {
             // Two times but one position, which AddFloats writes without objection.
             WriteGltf(f.path() / "in.gltf", nodes,
                       {{"m", {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0}}}}});
         },
         "do not pair up"},
        {"a follow node of no size",
         [&](TempFolder& f, tools::FromGltfOptions& o) {
             // A scale of zero in y flattens the follow node, so its matrix has no inverse and the
             // camera cannot be expressed in its frame.
             WriteGltf(f.path() / "in.gltf",
                       {{"Cam", -1, true, {}, {}, {}}, {"Flat", -1, false, {}, {}, {1, 0, 1}}},
                       {{"m", move}});
             o.follow = "Flat";
         },
         "cannot be inverted"},
        {"a buffer outside the folder",
         [](TempFolder& f, tools::FromGltfOptions&) {
             // The file exists and is as long as the glTF says, so what is left to refuse is its
             // place, one folder above the glTF.
             f.WriteFile("outside.bin", std::string(64, '\0'));
             f.WriteFile(
                 "inner/in.gltf",
                 R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "../outside.bin", "byteLength": 64}]})");
         },
         "outside the glTF file's folder"},
        {"an eye height the host has not",
         [](TempFolder& f, tools::FromGltfOptions& o) {
             // The host knows 1.0, 1.2 and 1.5. The scene is asked for as well because it is the
             // scene that has to name an act giving this height.
             o.eyeHeight = 1.7;
             o.scene = (f.path() / "out.json").string();
         },
         "cannot play eye height"},
    };
    for (const ErrorCase& c : cases) {
        TempFolder folder;
        tools::FromGltfOptions options;
        options.input = WriteGltf(folder.path() / "in.gltf", nodes, {{"move", move}});
        options.camera = "Cam";
        options.output = (folder.path() / "out.cam").string();
        c.arrange(folder, options);
        // The case with the buffer outside writes its glTF one folder down and leaves the input
        // path alone, so the path is switched here.
        if (fs::exists(folder.path() / "inner" / "in.gltf")) {
            options.input = (folder.path() / "inner" / "in.gltf").string();
        }
        std::ostringstream messages;
        EXPECT_EQ(tools::FromGltfCommand(options, messages), kExitBadInput) << c.label;
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        // This error concerns a flag and not the glTF file, so the message need not name the
        // input.
        if (std::string(c.label) != "an eye height the host has not") {
            EXPECT_NE(messages.str().find(options.input), std::string::npos)
                << c.label << " gave: " << messages.str();
        }
        EXPECT_FALSE(fs::exists(options.output)) << c.label;
        EXPECT_FALSE(fs::exists(folder.path() / "out.json")) << c.label;
    }
}

// Gives to-gltf one bad input at a time. Tracks other than the one-key case have two valid keys,
// so the refusal comes from the extension or the scene. The flat model has a row of zeros in its
// matrix, which makes the determinant zero.
TEST(ToGltf, BadInputExitsTwoAndWritesNothing) {
    struct Case {
        const char* label;
        std::vector<CameraKey> keys;
        const char* scene;  // nullptr: none
        const char* output;
        const char* message;
    } cases[] = {
        {"one key", {{0, 0, 0, 0, 0, 0}}, nullptr, "out.gltf", "fewer than two keys"},
        {"wrong extension",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         nullptr,
         "out.obj",
         "ends in .gltf or .glb"},
        {"bad scene",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         "{\"frames\": -1}",
         "out.glb",
         "key \"frames\""},
        {"flat model",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         "{\"model\": {\"world\": [1,0,0,0, 0,0,0,0, 0,0,1,0, 0,0,0,1]}}",
         "out.gltf",
         "cannot be inverted"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string track = (folder.path() / "t.cam").string();
        WriteKeys(track, c.keys);
        // Stays empty when the case has no scene text, which runs the command without a scene.
        std::string scene;
        if (c.scene != nullptr) {
            folder.WriteFile("s.json", c.scene);
            scene = (folder.path() / "s.json").string();
        }
        const std::string output = (folder.path() / c.output).string();
        std::ostringstream messages;
        EXPECT_EQ(tools::ToGltfCommand({track, scene, output}, messages), kExitBadInput) << c.label;
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        // The output did not exist before the run, so finding it afterwards means something was
        // written in spite of the error.
        EXPECT_FALSE(fs::exists(output)) << c.label;
    }
}

// The whole word counts, in either case: "SiT" is sitting, but "sitting" and "go" are not matched
// by their beginnings and get the standing height of 1.5, as does an empty act.
TEST(EyeHeight, FollowsTheActTypeAsTheHostDoes) {
    const std::pair<const char*, double> cases[] = {{"sit", 1.2}, {"SiT", 1.2}, {"gov", 1.0},
                                                    {"GOV", 1.0}, {"", 1.5},    {"sitting", 1.5},
                                                    {"go", 1.5},  {"walk", 1.5}};
    for (const auto& c : cases) {
        EXPECT_NEAR(tools::EyeHeightOfAct(c.first), c.second, kKeyTolerance) << c.first;
    }
}

}  // namespace
