# Runs inside Blender (blender -b --factory-startup --python blender_scene.py -- MODE ...).
#   build GLB POSES.json : builds an animated camera shot, exports it with Blender's own glTF
#                          exporter and writes the camera's world matrix at every frame.
#   build-textured GLB POSES.json: the same shot, its followed cube painted with an image
#                          texture, which the exporter embeds in the GLB's buffer.
#   import GLTF POSES.json: imports a glTF with Blender's own importer and writes the camera's
#                          world matrix at every frame of the imported animation.
#   build-walk GLB POSES.json: a walking, turning model with the empties "fall" and "sabel" below
#                          it and a 40 degree camera on a rig of its own; writes at every frame the
#                          camera's, the model's and the two empties' world matrices.
#   build-walk-skin GLB POSES.json: the same walk by an armature whose bones "fall" and "sabel"
#                          skin a mesh; the bones' world matrices stand for the empties'.
import json
import math
import sys

import bpy
import numpy

# Blender 3.4's glTF importer still uses numpy.bool, which numpy 1.24 removed (Debian 12 ships
# both); without this it fails on every mesh, our eye path included.
if "bool" not in numpy.__dict__:
    numpy.bool = bool

FPS = 30
FIRST_FRAME = 1
LAST_FRAME = 91  # 3 s: 45 keys at 15 a second


def clear_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def key(obj, frame, location=None, rotation=None, scale=None):
    if location is not None:
        obj.location = location
        obj.keyframe_insert("location", frame=frame)
    if rotation is not None:
        obj.rotation_euler = [math.radians(angle) for angle in rotation]
        obj.keyframe_insert("rotation_euler", frame=frame)
    if scale is not None:
        obj.scale = scale
        obj.keyframe_insert("scale", frame=frame)


def paint(obj):
    """A material whose base colour is a small image texture on the object."""
    image = bpy.data.images.new("Paint", width=4, height=4)
    image.pixels = [value for index in range(16) for value in ((index % 4) / 3.0, (index // 4) / 3.0, 0.5, 1.0)]
    image.pack()
    material = bpy.data.materials.new("Painted")
    material.use_nodes = True
    texture = material.node_tree.nodes.new("ShaderNodeTexImage")
    texture.image = image
    shader = material.node_tree.nodes["Principled BSDF"]
    material.node_tree.links.new(texture.outputs["Color"], shader.inputs["Base Color"])
    obj.data.materials.append(material)


def build(glb_path, poses_path, textured=False):
    clear_scene()
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.frame_start = FIRST_FRAME
    scene.frame_end = LAST_FRAME

    # The followed object: moved, turned and scaled, not uniformly.
    bpy.ops.mesh.primitive_cube_add(size=1.0)
    car = bpy.context.active_object
    car.name = "Car"
    car.location = (3.0, 1.0, 0.2)
    car.rotation_euler = [math.radians(a) for a in (10.0, -5.0, 35.0)]
    car.scale = (1.5, 0.8, 1.2)
    if textured:
        paint(car)

    # The camera hangs from an empty that moves and turns on its own.
    rig = bpy.data.objects.new("Rig", None)
    scene.collection.objects.link(rig)
    key(rig, 1, location=(1.0, -2.0, 0.5), rotation=(0.0, 0.0, 20.0))
    key(rig, 91, location=(2.0, -1.0, 1.0), rotation=(0.0, 0.0, 50.0))

    camera = bpy.data.objects.new("Cam", bpy.data.cameras.new("Lens"))
    scene.collection.objects.link(camera)
    camera.parent = rig
    camera.rotation_mode = "XYZ"
    # X is 90 degrees plus the pitch (a camera at rest looks down), Z the yaw about the world's up,
    # and Y, applied after the tilt, turns the camera about its view: the roll. The yaw with the
    # empty's turn crosses 180 degrees; the pitch reaches +80 and -80 degrees.
    for frame, location, pitch, roll, yaw in (
        (1, (0.0, -6.0, 1.5), 0.0, 0.0, 120.0),
        (25, (2.0, -4.0, 2.5), 80.0, 15.0, 150.0),
        (55, (-1.0, -5.0, 0.5), -80.0, -20.0, 200.0),
        (91, (0.5, -7.0, 2.0), 10.0, 5.0, 250.0),
    ):
        key(camera, frame, location=location, rotation=(90.0 + pitch, roll, yaw))
    for curve in camera.animation_data.action.fcurves:
        for point in curve.keyframe_points:
            point.interpolation = "BEZIER"

    bpy.ops.export_scene.gltf(
        filepath=glb_path,
        export_format="GLB",
        export_cameras=True,
        export_animations=True,
        export_force_sampling=True,
        export_nla_strips=False,
        export_frame_range=True,
    )
    write_poses(poses_path, camera, FIRST_FRAME, LAST_FRAME)


def write_poses(poses_path, camera, first, last):
    scene = bpy.context.scene
    frames = []
    for frame in range(first, last + 1):
        scene.frame_set(frame)
        matrix = camera.matrix_world
        frames.append({"frame": frame, "matrix": [[matrix[r][c] for c in range(4)] for r in range(4)]})
    with open(poses_path, "w") as out:
        json.dump({"fps": scene.render.fps / scene.render.fps_base, "first": first, "frames": frames}, out)


def import_gltf(gltf_path, poses_path):
    clear_scene()
    scene = bpy.context.scene
    # One frame a key: every key lands on a frame.
    scene.render.fps = 15
    bpy.ops.import_scene.gltf(filepath=gltf_path)
    cameras = [obj for obj in scene.objects if obj.type == "CAMERA"]
    if len(cameras) != 1:
        raise SystemExit("expected one camera, found %d" % len(cameras))
    first, last = None, None
    for obj in scene.objects:
        if obj.animation_data and obj.animation_data.action:
            start, end = obj.animation_data.action.frame_range
            first = start if first is None else min(first, start)
            last = end if last is None else max(last, end)
    write_poses(poses_path, cameras[0], int(round(first)), int(round(last)))


WALK_FOV_DEGREES = 40.0


def walk_keys(obj):
    """Walks obj along a path with turns: heading changes of up to 70 degrees between keys."""
    obj.rotation_mode = "XYZ"
    for frame, location, heading in (
        (1, (0.0, 0.0, 0.0), 0.0),
        (25, (2.5, 1.0, 0.1), 40.0),
        (49, (4.0, 3.5, 0.0), 110.0),
        (73, (2.0, 5.5, 0.2), 170.0),
        (91, (0.0, 5.0, 0.0), 200.0),
    ):
        key(obj, frame, location=location, rotation=(0.0, 0.0, heading))


def swing_keys(target, path):
    """Keys a swing on a pose bone or object's rotation_euler: the locator moves in the model too."""
    target.rotation_mode = "XYZ"
    for frame, rotation in ((1, (0.0, 0.0, 0.0)), (31, (40.0, 0.0, 20.0)), (61, (-30.0, 10.0, 0.0)),
                            (91, (0.0, 0.0, -15.0))):
        target.rotation_euler = [math.radians(angle) for angle in rotation]
        target.keyframe_insert("rotation_euler", frame=frame, group=path)


def camera_rig(scene):
    """A 40 degree camera on an animated rig of its own, not the model."""
    rig = bpy.data.objects.new("Rig", None)
    scene.collection.objects.link(rig)
    key(rig, 1, location=(-3.0, -6.0, 0.5), rotation=(0.0, 0.0, -10.0))
    key(rig, 91, location=(1.0, -2.0, 1.5), rotation=(0.0, 0.0, 35.0))
    lens = bpy.data.cameras.new("Lens")
    lens.sensor_fit = "VERTICAL"
    lens.angle = math.radians(WALK_FOV_DEGREES)
    camera = bpy.data.objects.new("Cam", lens)
    scene.collection.objects.link(camera)
    camera.parent = rig
    camera.rotation_mode = "XYZ"
    for frame, location, rotation in (
        (1, (0.0, 0.0, 1.5), (80.0, 0.0, -20.0)),
        (31, (1.0, 1.0, 2.5), (70.0, 5.0, 10.0)),
        (61, (-1.0, 2.0, 1.0), (95.0, -5.0, 40.0)),
        (91, (0.0, 3.0, 2.0), (75.0, 0.0, 20.0)),
    ):
        key(camera, frame, location=location, rotation=rotation)
    return camera


def export_walk(glb_path):
    bpy.ops.export_scene.gltf(
        filepath=glb_path,
        export_format="GLB",
        export_cameras=True,
        export_animations=True,
        export_force_sampling=True,
        export_nla_strips=False,
        export_frame_range=True,
    )


def build_walk(glb_path, poses_path, skinned):
    clear_scene()
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.frame_start = FIRST_FRAME
    scene.frame_end = LAST_FRAME
    scene.render.resolution_x = 1280
    scene.render.resolution_y = 720
    camera = camera_rig(scene)
    fall_place = ((0.3, 0.2, 1.0), (10.0, 0.0, 30.0))
    sabel_place = (-0.3, 0.0, 0.9)
    if not skinned:
        bpy.ops.mesh.primitive_cube_add(size=0.5)
        walker = bpy.context.active_object
        walker.name = "Walker"
        walk_keys(walker)
        fall = bpy.data.objects.new("fall", None)
        sabel = bpy.data.objects.new("sabel", None)
        for empty in (fall, sabel):
            scene.collection.objects.link(empty)
            empty.parent = walker
        fall.location = fall_place[0]
        fall.rotation_euler = [math.radians(a) for a in fall_place[1]]
        sabel.location = sabel_place
        swing_keys(sabel, "sabel")
        export_walk(glb_path)
        write_walk_poses(poses_path, camera, walker, lambda name: bpy.data.objects[name].matrix_world, False)
        return
    skeleton = bpy.data.armatures.new("Skeleton")
    walker = bpy.data.objects.new("Walker", skeleton)
    scene.collection.objects.link(walker)
    bpy.context.view_layer.objects.active = walker
    bpy.ops.object.mode_set(mode="EDIT")
    fall = skeleton.edit_bones.new("fall")
    fall.head = fall_place[0]
    fall.tail = (0.3, 0.5, 1.2)
    fall.roll = 0.4
    sabel = skeleton.edit_bones.new("sabel")
    sabel.head = sabel_place
    sabel.tail = (-0.3, 0.0, 1.4)
    bpy.ops.object.mode_set(mode="OBJECT")
    # A body the two bones skin, so that the file holds a skin whose joints they are.
    bpy.ops.mesh.primitive_cube_add(size=0.5, location=(0.0, 0.0, 1.0))
    body = bpy.context.active_object
    body.name = "Body"
    body.parent = walker
    for name in ("fall", "sabel"):
        group = body.vertex_groups.new(name=name)
        group.add([index for index in range(len(body.data.vertices)) if (index % 2 == 0) == (name == "fall")],
                  1.0, "REPLACE")
    body.modifiers.new("Skin", "ARMATURE").object = walker
    walk_keys(walker)
    swing_keys(walker.pose.bones["sabel"], "sabel")
    export_walk(glb_path)
    write_walk_poses(poses_path, camera, walker,
                     lambda name: walker.matrix_world @ walker.pose.bones[name].matrix, True)


def write_walk_poses(poses_path, camera, walker, locator, bones):
    scene = bpy.context.scene

    def rows(matrix):
        return [[matrix[r][c] for c in range(4)] for r in range(4)]

    frames = []
    for frame in range(FIRST_FRAME, LAST_FRAME + 1):
        scene.frame_set(frame)
        frames.append({"frame": frame, "matrix": rows(camera.matrix_world), "model": rows(walker.matrix_world),
                       "fall": rows(locator("fall")), "sabel": rows(locator("sabel"))})
    with open(poses_path, "w") as out:
        json.dump({"fps": scene.render.fps / scene.render.fps_base, "first": FIRST_FRAME,
                   "yfov": camera.data.angle_y, "bones": bones, "frames": frames}, out)


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:]
    if arguments[0] == "build":
        build(arguments[1], arguments[2])
    elif arguments[0] == "build-textured":
        build(arguments[1], arguments[2], textured=True)
    elif arguments[0] == "build-walk":
        build_walk(arguments[1], arguments[2], skinned=False)
    elif arguments[0] == "build-walk-skin":
        build_walk(arguments[1], arguments[2], skinned=True)
    elif arguments[0] == "import":
        import_gltf(arguments[1], arguments[2])
    else:
        raise SystemExit("unknown mode " + arguments[0])


try:
    main()
except BaseException as problem:  # Blender would otherwise go on and exit 0
    print("blender_scene.py failed:", problem, file=sys.stderr)
    import traceback

    traceback.print_exc()
    sys.exit(1)
