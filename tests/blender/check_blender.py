#!/usr/bin/python3
"""Checks camtrack's glTF commands against Blender's own glTF exporter and importer.

  check_blender.py --camtrack PATH --play PATH --source DIR --work DIR

Forward: a Blender shot exported as glTF, sampled by camtrack from-gltf and played by
shotrig-play, shows Blender's camera; the same shot with a textured model (its image in the
GLB's buffer) gives the same track. Reverse: camtrack to-gltf of a sample track, imported
into Blender, shows the camera that shotrig-play plays. Both compare in the host's frame the
rows that fall on a key (frames of 200 ms fall on every third key). The whole shot: a walking,
turning model with the empties "fall" and "sabel" below it and a camera on a rig of its own,
through from-gltf --follow and shotrig-play, shows Blender's camera, the attached models where
Blender has the empties and the file's lens; the same walk by an armature whose bones are "fall"
and "sabel" gives the same. Fails, saying so, when Blender is not installed: a check that cannot
run is not one that passed.
"""
import argparse
import csv
import json
import math
import os
import shutil
import subprocess
import sys

CANNOT_RUN = 1
KEYS_PER_SECOND = 15
FRAME_MS = 200
KEYS_PER_FRAME = FRAME_MS * KEYS_PER_SECOND // 1000
# The eye within this fraction of the path's size, the look direction within this angle.
EYE_TOLERANCE = 1e-4
LOOK_TOLERANCE_DEGREES = 0.01
HERE = os.path.dirname(os.path.abspath(__file__))


def blender_environment(work):
    # Blender's exporter needs Debian's python3 and numpy, not a shim that happens to be first.
    environment = dict(os.environ)
    for name in ("PYTHONPATH", "PYTHONHOME", "PYENV_VERSION"):
        environment.pop(name, None)
    environment["PATH"] = "/usr/bin:/bin:" + environment.get("PATH", "")
    for name, folder in (("HOME", "home"), ("TMPDIR", "tmp")):
        path = os.path.join(work, folder)
        os.makedirs(path, exist_ok=True)
        environment[name] = path
    return environment


def run(command, environment=None):
    print("+ " + " ".join(command), flush=True)
    done = subprocess.run(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        print(done.stdout)
        raise SystemExit("failed with exit %d: %s" % (done.returncode, " ".join(command)))
    return done.stdout


def host_vector(blender):
    # Blender is z up; glTF is y up with z towards the viewer; the host is glTF with x mirrored.
    x, y, z = blender
    return (-x, z, -y)


def blender_camera(matrix):
    """Eye and unit look direction of a Blender camera's world matrix, in the host's frame."""
    eye = host_vector([matrix[row][3] for row in range(3)])
    look = host_vector([-matrix[row][2] for row in range(3)])
    return eye, normalised(look)


def normalised(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def angle_degrees(a, b):
    dot = max(-1.0, min(1.0, sum(x * y for x, y in zip(a, b))))
    return math.degrees(math.acos(dot))


def path_size(eyes):
    return math.sqrt(sum((max(e[axis] for e in eyes) - min(e[axis] for e in eyes)) ** 2 for axis in range(3)))


def read_rows(path):
    rows = []
    with open(path) as source:
        for row in csv.DictReader(source):
            eye = tuple(float(row["eye_" + a]) for a in "xyz")
            target = tuple(float(row["target_" + a]) for a in "xyz")
            rows.append((int(row["frame"]), eye, normalised(tuple(t - e for t, e in zip(target, eye)))))
    return rows


def compare(label, poses, rows):
    """poses: Blender's camera at each key, in the host's frame; rows: shotrig-play's rows."""
    size = path_size([eye for eye, _ in poses])
    worst_eye, worst_look, failures = 0.0, 0.0, 0
    for frame, eye, look in rows:
        expected_eye, expected_look = poses[frame * KEYS_PER_FRAME]
        eye_error = math.dist(eye, expected_eye) / size
        look_error = angle_degrees(look, expected_look)
        worst_eye, worst_look = max(worst_eye, eye_error), max(worst_look, look_error)
        if eye_error > EYE_TOLERANCE or look_error > LOOK_TOLERANCE_DEGREES:
            failures += 1
            print("%s: frame %d (key %d): eye off by %.3g of the path's size, look by %.4g degrees"
                  % (label, frame, frame * KEYS_PER_FRAME, eye_error, look_error))
    print("%s: %d rows, path size %.4g, worst eye %.3g of the path's size, worst look %.3g degrees"
          % (label, len(rows), size, worst_eye, worst_look))
    if not rows:
        failures += 1
        print(label + ": no rows")
    return failures


def poses_at_keys(poses_path):
    with open(poses_path) as source:
        poses = json.load(source)
    frames_per_key = poses["fps"] / KEYS_PER_SECOND
    keyed = []
    for index, entry in enumerate(poses["frames"]):
        if abs(index / frames_per_key - round(index / frames_per_key)) < 1e-9:
            keyed.append(blender_camera(entry["matrix"]))
    return keyed


def host_matrix(blender, bone=False):
    """A Blender world matrix (4 x 4, column vectors) in the host's frame, in rows as the host keeps
    it: row vectors, the translation in row 3."""
    # p maps Blender's axes to the host's, as host_vector does; an object's matrix becomes p B p^-1.
    # Blender's exporter keeps a bone's own axes (y along the bone) as its joint's: only the world's
    # axes change, and the host's mirror, so a bone's becomes p B x.
    p = ((-1, 0, 0), (0, 0, 1), (0, -1, 0))
    right = ((-1, 0, 0), (0, 1, 0), (0, 0, 1)) if bone else p
    block = [[sum(p[i][k] * blender[k][l] * right[j][l] for k in range(3) for l in range(3)) for j in range(3)]
             for i in range(3)]
    rows = [[block[c][r] for c in range(3)] + [0.0] for r in range(3)]
    return rows + [list(host_vector([blender[r][3] for r in range(3)])) + [1.0]]


def turn_degrees(a, b):
    """The angle of the turn between the orientations of two host matrices (rows), their axes made
    unit first."""
    def axes(m):
        return [normalised(m[r][:3]) for r in range(3)]
    a, b = axes(a), axes(b)
    trace = sum(a[r][c] * b[r][c] for r in range(3) for c in range(3))
    return math.degrees(math.acos(max(-1.0, min(1.0, (trace - 1) / 2))))


def read_jsonl_rows(path):
    rows = []
    with open(path) as source:
        for line in source:
            row = json.loads(line)
            camera = row["camera"]
            if camera is None:
                rows.append((row["frame"], None, None, row.get("attached")))
                continue
            eye, target = tuple(camera["eye"]), tuple(camera["target"])
            rows.append((row["frame"], eye, normalised(tuple(t - e for t, e in zip(target, eye))),
                         row.get("attached")))
    return rows


def compare_attached(label, poses, rows, bones):
    """poses: Blender's "fall" and "sabel" at each key, empties or `bones`; rows: with the attached
    models' matrices."""
    failures = 0
    for entry, name in enumerate(("fall", "sabel")):
        expected = [host_matrix(pose[name], bones) for pose in poses]
        size = path_size([m[3][:3] for m in expected])
        worst_place, worst_turn, missing = 0.0, 0.0, 0
        for frame, _, _, attached in rows:
            want = expected[frame * KEYS_PER_FRAME]
            if not attached or attached[entry] is None:
                missing += 1
                continue
            got = [attached[entry][4 * r:4 * r + 4] for r in range(4)]
            place = math.dist(got[3][:3], want[3][:3]) / size
            turn = turn_degrees(got, want)
            worst_place, worst_turn = max(worst_place, place), max(worst_turn, turn)
            if place > EYE_TOLERANCE or turn > LOOK_TOLERANCE_DEGREES:
                failures += 1
                print("%s: frame %d: the model on %s off by %.3g of its path's size, turned by %.4g degrees"
                      % (label, frame, name, place, turn))
        if missing:
            failures += 1
            print("%s: %d of %d rows have no model on %s" % (label, missing, len(rows), name))
        if missing == len(rows):
            continue
        print("%s: the model on %s: path size %.4g, worst place %.3g of the path's size, worst turn %.3g degrees"
              % (label, name, size, worst_place, worst_turn))
    return failures


def walk_poses(poses_path):
    """Blender's camera (host frame), model and empties at each key, and the lens."""
    with open(poses_path) as source:
        poses = json.load(source)
    frames_per_key = poses["fps"] / KEYS_PER_SECOND
    keyed = [entry for index, entry in enumerate(poses["frames"])
             if abs(index / frames_per_key - round(index / frames_per_key)) < 1e-9]
    return [blender_camera(entry["matrix"]) for entry in keyed], keyed, poses["yfov"], poses["bones"]


def glb_json(path):
    with open(path, "rb") as glb:
        data = glb.read()
    length = int.from_bytes(data[12:16], "little")
    return json.loads(data[20:20 + length])


def check_walk(options, work, blender_run, environment, mode):
    """The whole shot of a walking model through from-gltf --follow and shotrig-play."""
    label = "walk (%s)" % ("bones of a skin" if mode.endswith("skin") else "empties")
    shot = os.path.join(work, mode + ".glb")
    poses_path = os.path.join(work, mode + "_poses.json")
    run(blender_run + [mode, shot, poses_path], environment)
    scene = os.path.join(work, mode + ".json")
    run([options.camtrack, "from-gltf", shot, "--camera", "Cam", "--follow", "Walker",
         "-o", os.path.join(work, "resource", "animation", mode + ".cam"), "--scene", scene])
    cameras, keyed, fov, bones = walk_poses(poses_path)
    frames = (len(cameras) - 2) // KEYS_PER_FRAME  # rows before the track wraps
    rows_path = os.path.join(work, mode + ".jsonl")
    run([options.play, "--scene", scene, "--resources", work, "--frame-ms", str(FRAME_MS),
         "--frames", str(frames), "--format", "jsonl", "--out", rows_path])
    rows = read_jsonl_rows(rows_path)
    failures = compare(label + ": the camera", cameras, [(f, e, l) for f, e, l, _ in rows if e is not None])
    if len(rows) != frames or any(e is None for _, e, _, _ in rows):
        failures += 1
        print("%s: %d frames asked for, %d rows with a camera" % (label, frames, sum(e is not None for _, e, _, _ in rows)))
    failures += compare_attached(label, keyed, rows, bones)
    with open(scene) as source:
        written = json.load(source)
    file_yfov = glb_json(shot)["cameras"][0]["perspective"]["yfov"]
    print("%s: the file's yfov %.9g rad (Blender's lens %.9g), the scene's %s"
          % (label, file_yfov, fov, written.get("yfov")))
    if written.get("yfov") is None or abs(written["yfov"] - file_yfov) > 1e-9:
        failures += 1
        print("%s: the scene's yfov is not the file's" % label)
    return failures


def glb_has_embedded_image(path):
    """Whether the GLB's JSON has an image stored in a buffer view, as Blender embeds a texture."""
    with open(path, "rb") as glb:
        data = glb.read()
    length = int.from_bytes(data[12:16], "little")
    document = json.loads(data[20:20 + length])
    return any("bufferView" in image for image in document.get("images", []))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--camtrack", required=True)
    parser.add_argument("--play", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", choices=("walk",), help="run only these checks")
    options = parser.parse_args()

    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "resource", "animation"))
    environment = blender_environment(work)
    blender = shutil.which("blender", path=environment["PATH"])
    if blender is None:
        print("cannot run: Blender is not installed (scripts/bootstrap.sh test installs it)", file=sys.stderr)
        return CANNOT_RUN
    scene_script = os.path.join(HERE, "blender_scene.py")
    blender_run = [blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python", scene_script, "--"]

    walked = sum(check_walk(options, work, blender_run, environment, mode)
                 for mode in ("build-walk", "build-walk-skin"))
    if options.only == "walk":
        return 1 if walked else 0

    # Forward: Blender's shot, through from-gltf and the module.
    shot = os.path.join(work, "shot.glb")
    run(blender_run + ["build", shot, os.path.join(work, "forward_poses.json")], environment)
    scene = os.path.join(work, "shot.json")
    run([options.camtrack, "from-gltf", shot, "--camera", "Cam", "--follow", "Car", "--act", "sit",
         "-o", os.path.join(work, "resource", "animation", "shot.cam"), "--scene", scene])
    forward = poses_at_keys(os.path.join(work, "forward_poses.json"))
    frames = (len(forward) - 2) // KEYS_PER_FRAME  # rows before the track wraps
    rows = os.path.join(work, "forward.csv")
    run([options.play, "--scene", scene, "--resources", work, "--frame-ms", str(FRAME_MS),
         "--frames", str(frames), "--out", rows])
    failures = compare("Blender shot played by the module", forward, read_rows(rows))

    # The same shot, its model textured: the image is data camtrack passes over.
    textured = os.path.join(work, "textured.glb")
    run(blender_run + ["build-textured", textured, os.path.join(work, "textured_poses.json")], environment)
    if not glb_has_embedded_image(textured):
        print("FAIL: Blender's textured export holds no image in a buffer view", flush=True)
        failures += 1
    textured_track = os.path.join(work, "textured.cam")
    run([options.camtrack, "from-gltf", textured, "--camera", "Cam", "--follow", "Car", "--act", "sit",
         "-o", textured_track])
    with open(textured_track, "rb") as got, open(os.path.join(work, "resource", "animation", "shot.cam"), "rb") as plain:
        if got.read() != plain.read():
            print("FAIL: the textured shot's track differs from the untextured one's", flush=True)
            failures += 1

    # Reverse: a sample track, through to-gltf and Blender's importer.
    sample_scene = os.path.join(options.source, "scenes", "sample.json")
    track = "close_orbit"
    exported = os.path.join(work, track + ".gltf")
    run([options.camtrack, "to-gltf", os.path.join(options.source, "resource", "animation", track + ".cam"),
         "--scene", sample_scene, "-o", exported])
    run(blender_run + ["import", exported, os.path.join(work, "reverse_poses.json")], environment)
    reverse = poses_at_keys(os.path.join(work, "reverse_poses.json"))
    frames = (len(reverse) - 2) // KEYS_PER_FRAME
    rows = os.path.join(work, "reverse.csv")
    run([options.play, "--scene", sample_scene, "--track", track, "--resources", options.source,
         "--frame-ms", str(FRAME_MS), "--frames", str(frames), "--out", rows])
    failures += compare("sample track imported into Blender", reverse, read_rows(rows))
    return 1 if failures or walked else 0


if __name__ == "__main__":
    sys.exit(main())
