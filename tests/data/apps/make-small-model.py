# Writes small-model.fbx, the imported model of the host tests: a cube on a
# floor, a camera looking at it and a point light, as Blender exports them.
# Run: blender -b --factory-startup --python make-small-model.py
import bpy
import math
import os

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add(size=1.0, location=(0.0, 0.0, 0.5))
bpy.ops.mesh.primitive_plane_add(size=6.0, location=(0.0, 0.0, 0.0))
bpy.ops.object.camera_add(location=(3.0, -3.0, 2.5))
camera = bpy.context.object
camera.name = "viewCamera"
direction = camera.location.copy()
direction.negate()
camera.rotation_euler = direction.to_track_quat('-Z', 'Y').to_euler()
bpy.ops.object.camera_add(location=(0.0, -5.0, 0.5), rotation=(math.radians(90), 0.0, 0.0))
bpy.context.object.name = "frontCamera"
bpy.ops.object.light_add(type='POINT', location=(1.5, -1.0, 3.0))
bpy.context.object.data.energy = 500.0
bpy.context.scene.camera = camera
here = os.path.dirname(os.path.abspath(__file__))
bpy.ops.export_scene.fbx(filepath=os.path.join(here, "small-model.fbx"),
                         object_types={'MESH', 'CAMERA', 'LIGHT'})
