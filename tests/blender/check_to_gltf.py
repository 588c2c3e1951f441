#!/usr/bin/python3
"""Checks camtrack to-gltf of a scene whose model walks against Blender's own glTF importer.

  check_to_gltf.py --camtrack PATH --play PATH --source DIR --work DIR

scenes/walk.json, with the node names from-gltf records and a lens of its own, and a walk
Blender made and from-gltf --follow made into a scene, go through to-gltf and Blender's
importer. In Blender the camera is a child of the model, both under their recorded names, and
has the scene's lens; the model stands where the scene's motion has it; and at every row of
shotrig-play that falls on a key (frames of 200 ms fall on every third key) the camera's eye and
look and the empties "fall" and "sabel" stand where the rows have the camera and the attached
models. Fails, saying so, when Blender is not installed: a check that cannot run is not one that
passed.
"""
import argparse
import json
import math
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_blender import angle_degrees, blender_environment, host_vector, normalised, path_size, run  # noqa: E402

CANNOT_RUN = 1
KEYS_PER_SECOND = 15
FRAME_MS = 200
KEYS_PER_FRAME = FRAME_MS * KEYS_PER_SECOND // 1000
# Positions within this fraction of the camera path's size, directions within this angle.
PLACE_TOLERANCE = 1e-4
ANGLE_TOLERANCE_DEGREES = 0.01
LOCATORS = ("fall", "sabel")
YFOV = 0.7


options_camtrack = options_play = None


def host_from_blender_direction(host):
    """The Blender vector that host_vector turns into `host`."""
    a, b, c = host
    return (-a, -c, b)


def host_rows(matrix):
    """A Blender world matrix as the host keeps a model's: rows of the axes' images, then the
    translation."""
    rows = []
    for axis in range(3):
        unit = [1.0 if i == axis else 0.0 for i in range(3)]
        v = host_from_blender_direction(unit)
        image = [sum(matrix[r][c] * v[c] for c in range(3)) for r in range(3)]
        rows.append(host_vector(image))
    rows.append(host_vector([matrix[r][3] for r in range(3)]))
    return rows


def motion_key_at(time_ms, rate, count):
    """The motion key a frame shows: the last whose whole-microsecond time is at or before it."""
    key = 0
    while key + 1 < count and round((key + 1) * 1e6 / rate) <= time_ms * 1000:
        key += 1
    return key


def read_rows(path):
    with open(path) as source:
        return [json.loads(line) for line in source if line.strip()]


class Worst:
    def __init__(self):
        self.failures = 0
        self.worst = {}

    def check(self, what, error, tolerance, where):
        self.worst[what] = max(self.worst.get(what, 0.0), error)
        if error > tolerance:
            self.failures += 1
            print("%s: %s off by %.4g (tolerance %.3g)" % (where, what, error, tolerance))


def compare_rows(name, expected, actual, size, worst, where):
    """Matrices in host rows: the translation against the path's size, each axis by its angle
    and by its length."""
    worst.check(name + " position", math.dist(expected[3], actual[3]) / size, PLACE_TOLERANCE, where)
    for axis in range(3):
        got, want = actual[axis], expected[axis]
        worst.check(name + " axis angle", angle_degrees(normalised(got), normalised(want)),
                    ANGLE_TOLERANCE_DEGREES, where)
        worst.check(name + " axis length", abs(math.hypot(*got) - math.hypot(*want)) / math.hypot(*want),
                    PLACE_TOLERANCE, where)


def check_scene(label, scene_path, resources, work, blender, environment):
    """to-gltf of a scene, through Blender's importer, against shotrig-play's rows of the scene."""
    with open(scene_path) as source:
        scene = json.load(source)
    model_name, camera_name = scene["from_gltf"]["follow"], scene["from_gltf"]["camera"]
    track = os.path.join(resources, "resource", "animation", scene["track"] + ".cam")
    stem = "".join(c if c.isalnum() else "_" for c in label)
    exported = os.path.join(work, stem + ".gltf")
    run([options_camtrack, "to-gltf", track, "--scene", scene_path, "-o", exported])
    with open(exported) as written:
        cameras = json.load(written)["cameras"]
    failures = 0
    if len(cameras) != 1 or abs(cameras[0]["perspective"]["yfov"] - scene["yfov"]) > 1e-12:
        print("FAIL: %s: the glTF's lens is %s, not the scene's %s" % (label, cameras, scene["yfov"]))
        failures += 1

    poses_path = os.path.join(work, stem + "_poses.json")
    run([blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python",
         os.path.join(HERE, "to_gltf_scene.py"), "--", exported, poses_path, model_name, camera_name] + list(LOCATORS),
        environment)
    with open(poses_path) as source:
        poses = json.load(source)
    objects = poses["objects"]
    if poses["fps"] != KEYS_PER_SECOND:
        print("FAIL: %s: Blender played the import at %s frames a second" % (label, poses["fps"]))
        failures += 1
    for child in (camera_name,) + LOCATORS:
        if objects[child]["parent"] != model_name:
            print("FAIL: %s: in Blender %s is a child of %s, not of %s"
                  % (label, child, objects[child]["parent"], model_name))
            failures += 1
    if objects[camera_name]["type"] != "CAMERA":
        print("FAIL: %s: %s is a %s in Blender" % (label, camera_name, objects[camera_name]["type"]))
        failures += 1

    # Rows up to the pass's end, each on a key.
    keys = os.path.getsize(track) // 24
    frames = (keys - 2) // KEYS_PER_FRAME
    rows_path = os.path.join(work, stem + ".jsonl")
    run([options_play, "--scene", scene_path, "--resources", resources, "--frame-ms", str(FRAME_MS),
         "--frames", str(frames), "--format", "jsonl", "-o", rows_path])
    rows = read_rows(rows_path)
    blender_frames = len(objects[camera_name]["frames"])
    if not rows or frames * KEYS_PER_FRAME >= blender_frames:
        print("FAIL: %s: %d rows, %d frames in Blender" % (label, len(rows), blender_frames))
        return failures + 1
    size = path_size([row["camera"]["eye"] for row in rows])
    motion = scene["model"]["motion"]
    worst = Worst()
    model_moved = False
    for row in rows:
        frame = row["time_ms"] * KEYS_PER_SECOND // 1000
        where = "%s: row %d (%d ms)" % (label, row["frame"], row["time_ms"])
        camera = objects[camera_name]["frames"][frame]
        eye = host_vector([camera[r][3] for r in range(3)])
        look = normalised(host_vector([-camera[r][2] for r in range(3)]))
        played_eye = row["camera"]["eye"]
        played_look = normalised([t - e for t, e in zip(row["camera"]["target"], played_eye)])
        worst.check("camera eye", math.dist(eye, played_eye) / size, PLACE_TOLERANCE, where)
        worst.check("camera look", angle_degrees(look, played_look), ANGLE_TOLERANCE_DEGREES, where)

        model = host_rows(objects[model_name]["frames"][frame])
        if "world" in motion:
            key = motion_key_at(row["time_ms"], motion["rate"], len(motion["world"]))
            world = motion["world"][key]
            compare_rows("model", [world[4 * r:4 * r + 3] for r in range(4)], model, size, worst, where)
        model_moved = model_moved or math.dist(model[3], host_rows(objects[model_name]["frames"][0])[3]) > 0.1
        for entry, name in enumerate(LOCATORS):
            attached = row["attached"][entry]
            compare_rows(name, [attached[4 * r:4 * r + 3] for r in range(4)],
                         host_rows(objects[name]["frames"][frame]), size, worst, where)
    if not model_moved:
        print("FAIL: %s: the model stands still in Blender" % label)
        failures += 1
    print("%s, to-gltf in Blender: %d rows, path size %.4g; worst: %s" % (
        label, len(rows), size, ", ".join("%s %.3g" % item for item in sorted(worst.worst.items()))))
    return failures + worst.failures


def main():
    global options_camtrack, options_play
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--camtrack", required=True)
    parser.add_argument("--play", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    options_camtrack, options_play = options.camtrack, options.play

    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "resource", "animation"))
    environment = blender_environment(work)
    blender = shutil.which("blender", path=environment["PATH"])
    if blender is None:
        print("cannot run: Blender is not installed (scripts/bootstrap.sh test installs it)", file=sys.stderr)
        return CANNOT_RUN

    # The sample walk, its names as from-gltf records them and a lens of its own.
    with open(os.path.join(options.source, "scenes", "walk.json")) as source:
        scene = json.load(source)
    scene["from_gltf"] = {"file": "walk.glb", "camera": "Eye", "follow": "Walker"}
    scene["yfov"] = YFOV
    walk = os.path.join(work, "walk.json")
    with open(walk, "w") as out:
        json.dump(scene, out)
    failures = check_scene("walk.json", walk, options.source, work, blender, environment)

    # A walk Blender made, its empties on the walker, through from-gltf --follow: the shot goes
    # back into Blender as it came.
    shot = os.path.join(work, "blender_walk.glb")
    run([blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python",
         os.path.join(HERE, "blender_scene.py"), "--", "build-walk", shot, os.path.join(work, "built_poses.json")],
        environment)
    made = os.path.join(work, "blender_walk.json")
    run([options.camtrack, "from-gltf", shot, "--camera", "Cam", "--follow", "Walker",
         "-o", os.path.join(work, "resource", "animation", "blender_walk.cam"), "--scene", made])
    failures += check_scene("Blender's walk", made, work, work, blender, environment)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
