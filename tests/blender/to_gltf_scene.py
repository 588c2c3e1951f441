# Runs inside Blender (blender -b --factory-startup --python to_gltf_scene.py -- GLTF POSES.json NAME...):
# imports a glTF with Blender's own importer at 15 frames a second (a frame on every key of a
# track) and writes, for each named object, its parent's name and its world matrix at every frame
# of the imported animation.
import json
import sys

import bpy
import numpy

# Blender 3.4's glTF importer still uses numpy.bool, which numpy 1.24 removed (Debian 12 ships
# both); without this it fails on every mesh, our eye path included.
if "bool" not in numpy.__dict__:
    numpy.bool = bool

FPS = 15


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:]
    gltf_path, poses_path, names = arguments[0], arguments[1], arguments[2:]
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    bpy.ops.import_scene.gltf(filepath=gltf_path)
    last = 0
    for obj in scene.objects:
        if obj.animation_data and obj.animation_data.action:
            last = max(last, int(round(obj.animation_data.action.frame_range[1])))
    missing = [name for name in names if name not in scene.objects]
    if missing:
        raise SystemExit("no object named %s; the import holds %s" % (missing, sorted(o.name for o in scene.objects)))
    objects = {name: {"type": scene.objects[name].type,
                      "parent": scene.objects[name].parent.name if scene.objects[name].parent else None,
                      "frames": []} for name in names}
    for frame in range(0, last + 1):
        scene.frame_set(frame)
        for name in names:
            matrix = scene.objects[name].matrix_world
            objects[name]["frames"].append([[matrix[r][c] for c in range(4)] for r in range(4)])
    with open(poses_path, "w") as out:
        json.dump({"fps": scene.render.fps / scene.render.fps_base, "objects": objects}, out)


try:
    main()
except BaseException as problem:  # Blender would otherwise go on and exit 0
    print("to_gltf_scene.py failed:", problem, file=sys.stderr)
    import traceback

    traceback.print_exc()
    sys.exit(1)
