# Runs inside Blender: blender -b --factory-startup --python blender_shot.py -- OUT.glb LIFT [keyframes]
# A camera that swings past a followed cube, raised by LIFT, exported with Blender's own exporter
# as an artist would export a shot again after a change: sampled at every frame, as the exporter
# does by default, or with "keyframes" its own three keyframes.
import math
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
out, lift = args[:2]
lift = float(lift)
sampled = args[2:3] != ["keyframes"]
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 30
scene.frame_start = 1
scene.frame_end = 61

bpy.ops.mesh.primitive_cube_add(size=1.0)
car = bpy.context.active_object
car.name = "Car"
car.location = (1.0, 2.0, 0.0)

camera = bpy.data.objects.new("Cam", bpy.data.cameras.new("Lens"))
scene.collection.objects.link(camera)
for frame, x, yaw in ((1, -3.0, -30.0), (31, 0.0, 0.0), (61, 3.0, 30.0)):
    camera.location = (x, -6.0, 1.5 + lift)
    camera.keyframe_insert("location", frame=frame)
    camera.rotation_euler = [math.radians(90.0), 0.0, math.radians(yaw)]
    camera.keyframe_insert("rotation_euler", frame=frame)

bpy.ops.export_scene.gltf(filepath=out, export_format="GLB", export_cameras=True, export_animations=True,
                          export_force_sampling=sampled, export_nla_strips=False, export_frame_range=True)
