# Writes the small model files the importer's tests read, from scripted
# Blender scenes, and a Cycles render of each scene to compare with:
#
#   blender -b -P tools/model-oracle/make_models.py -- OUT_DIR [RENDER_DIR]
#
# Every scene is Blender's own: Z up, metres, a camera at human height looking
# at the model, so each exporter's conventions (Collada's Y-up root and unit
# element, FBX's axis settings and embedded media, OBJ's material library and
# texture paths, STL's bare triangles) are the real ones. Never run by the
# build; the files it writes are committed under tests/data/models/.

import math
import os
import re
import struct
import sys
import zlib

import bpy

argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
OUT = os.path.abspath(argv[0] if argv else "tests/data/models")
RENDERS = os.path.abspath(argv[1]) if len(argv) > 1 else None
os.makedirs(OUT, exist_ok=True)


def png(path, width, height, pixel):
    """A small RGB PNG; pixel(x, y) gives (r, g, b) bytes, y = 0 the top row."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.resolution_x = 600
    scene.render.resolution_y = 400
    scene.render.engine = "CYCLES"
    scene.cycles.samples = 32
    scene.cycles.device = "CPU"
    scene.cycles.use_denoising = False
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (1, 1, 1, 1)
    scene.world = world
    return scene


def camera(scene, location, rotation_deg, lens=50.0):
    data = bpy.data.cameras.new("view")
    data.lens = lens
    data.sensor_width = 36.0
    obj = bpy.data.objects.new("view", data)
    obj.location = location
    obj.rotation_euler = [math.radians(a) for a in rotation_deg]
    scene.collection.objects.link(obj)
    scene.camera = obj
    return obj


def material(name, colour, alpha=1.0, image=None, normal_image=None):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    tree = mat.node_tree
    bsdf = tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*colour, 1.0)
    bsdf.inputs["Roughness"].default_value = 0.8
    bsdf.inputs["Specular"].default_value = 0.2
    if alpha < 1.0:
        bsdf.inputs["Alpha"].default_value = alpha
        mat.blend_method = "BLEND"
    if image:
        tex = tree.nodes.new("ShaderNodeTexImage")
        tex.image = bpy.data.images.load(image)
        tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    if normal_image:
        tex = tree.nodes.new("ShaderNodeTexImage")
        tex.image = bpy.data.images.load(normal_image)
        tex.image.colorspace_settings.name = "Non-Color"
        nmap = tree.nodes.new("ShaderNodeNormalMap")
        tree.links.new(tex.outputs["Color"], nmap.inputs["Color"])
        tree.links.new(nmap.outputs["Normal"], bsdf.inputs["Normal"])
    return mat


def cube(name, size, location, mat):
    bpy.ops.mesh.primitive_cube_add(size=1.0, location=location)
    obj = bpy.context.active_object
    obj.name = name
    obj.data.name = name
    obj.scale = size
    bpy.ops.object.transform_apply(scale=True)
    obj.data.materials.append(mat)
    return obj


def quad(name, size, mat):
    """A square standing in the x-z plane, facing -y (the camera), its UV v up."""
    bpy.ops.mesh.primitive_plane_add(size=size, location=(0, 0, 0), rotation=(math.radians(90), 0, 0))
    obj = bpy.context.active_object
    obj.name = name
    obj.data.name = name
    bpy.ops.object.transform_apply(rotation=True)
    obj.data.materials.append(mat)
    return obj


def select_all():
    for obj in bpy.context.scene.objects:
        obj.select_set(True)


def export(stem, kinds, **fbx):
    select_all()
    for kind in kinds:
        path = os.path.join(OUT, stem + "." + kind)
        if kind == "dae":
            bpy.ops.wm.collada_export(filepath=path, use_texture_copies=True)
        elif kind == "fbx":
            bpy.ops.export_scene.fbx(filepath=path, **fbx)
        elif kind == "obj":
            bpy.ops.wm.obj_export(filepath=path, export_normals=fbx.get("obj_normals", True),
                                  export_selected_objects=False, path_mode=fbx.get("obj_paths", "RELATIVE"))
        elif kind == "stl":
            bpy.ops.export_mesh.stl(filepath=path)


def render(stem):
    if RENDERS:
        os.makedirs(RENDERS, exist_ok=True)
        bpy.context.scene.render.filepath = os.path.join(RENDERS, stem + "-cycles.png")
        bpy.ops.render.render(write_still=True)


# Textures: red over blue (which way is up), plain green (embedded), and a
# normal map of horizontal ridges.
redtop = os.path.join(OUT, "redtop.png")
png(redtop, 16, 16, lambda x, y: (230, 20, 20) if y < 8 else (20, 20, 230))
green = os.path.join(OUT, "green_src.png")
png(green, 8, 8, lambda x, y: (20, 200, 20))
ridges = os.path.join(OUT, "ridges_normal.png")


def ridge(x, y):
    # The slope of a sine of 4 periods down the image, as a tangent-space
    # normal: y tilts up and down, z stays outward.
    s = math.cos(2 * math.pi * 4 * (y + 0.5) / 32)
    n = (0.0, 0.8 * s, 1.0)
    length = math.sqrt(sum(c * c for c in n))
    return tuple(int(round(255 * (0.5 + 0.5 * c / length))) for c in n)


png(ridges, 32, 32, ridge)

# Steeper and wider furrows for the shading check: three periods down the
# square, the normal tilting up to 63 degrees, so a light grazing the square
# from above leaves each furrow's upper slope bright and its lower one dark.
furrows = os.path.join(OUT, "furrows_normal.png")


def furrow(x, y):
    s = math.cos(2 * math.pi * 3 * (y + 0.5) / 48)
    n = (0.0, 2.0 * s, 1.0)
    length = math.sqrt(sum(c * c for c in n))
    return tuple(int(round(255 * (0.5 + 0.5 * c / length))) for c in n)


png(furrows, 16, 48, furrow)

# A tall grey box: the view must hold it, standing.
scene = reset()
cube("tallbox", (0.5, 0.5, 2.0), (0, 0, 1.0), material("grey", (0.6, 0.6, 0.6)))
camera(scene, (0, -7, 1.0), (90, 0, 0))
export("tallbox", ["dae", "fbx", "obj", "stl"])
render("tallbox")

# The same box in a scene whose unit is the centimetre: 50 x 50 x 200 units.
scene = reset()
scene.unit_settings.scale_length = 0.01
cube("tallbox_cm", (50, 50, 200), (0, 0, 100), material("grey", (0.6, 0.6, 0.6)))
camera(scene, (0, -700, 100), (90, 0, 0))
scene.camera.data.clip_end = 10000
export("tallbox_cm", ["dae"])

# A textured square, red on top.
scene = reset()
quad("poster", 2.0, material("poster", (0.5, 0.5, 0.5), image=redtop))
camera(scene, (0, -6, 0), (90, 0, 0))
export("poster", ["dae", "obj"])
render("poster")

# The same square with its texture embedded in the FBX file.
scene = reset()
quad("sticker", 2.0, material("sticker", (0.5, 0.5, 0.5), image=green))
camera(scene, (0, -6, 0), (90, 0, 0))
export("sticker", ["fbx"], path_mode="COPY", embed_textures=True)
render("sticker")

# A half-transparent red cube in front of the sky.
scene = reset()
cube("ghost", (1.0, 1.0, 1.0), (0, 0, 0), material("ghost", (0.8, 0.05, 0.05), alpha=0.5))
camera(scene, (0, -5, 0), (90, 0, 0))
export("ghost", ["obj", "fbx"])
render("ghost")

# A box turned to show three faces, written without normals.
scene = reset()
box = cube("crate", (1.0, 1.0, 1.0), (0, 0, 0), material("crate", (0.6, 0.6, 0.6)))
box.rotation_euler = (math.radians(20), 0, math.radians(35))
bpy.ops.object.transform_apply(rotation=True)
camera(scene, (0, -5, 0), (90, 0, 0))
export("crate", ["obj"], obj_normals=False)
render("crate")

# A square with a normal map of ridges.
scene = reset()
quad("ridged", 2.0, material("ridged", (0.7, 0.7, 0.7), normal_image=ridges))
camera(scene, (0, -6, 0), (90, 0, 0))
export("ridged", ["obj"])
render("ridged")

# The same square with the steep furrows, and its twin without the map: the
# one shading the other lacks is the map's.
scene = reset()
quad("furrows", 2.0, material("furrows", (0.7, 0.7, 0.7), normal_image=furrows))
camera(scene, (0, -6, 0), (90, 0, 0))
export("furrows", ["obj"])
render("furrows")

scene = reset()
quad("furrows_flat", 2.0, material("furrows_flat", (0.7, 0.7, 0.7)))
camera(scene, (0, -6, 0), (90, 0, 0))
export("furrows_flat", ["obj"])
render("furrows_flat")

# A file with a camera and nothing to render.
scene = reset()
camera(scene, (0, -6, 0), (90, 0, 0))
export("camera_only", ["fbx"])


def variant(stem, new_stem, texture_name):
    """The OBJ with its material library naming the texture as another
    machine or program wrote it."""
    with open(os.path.join(OUT, stem + ".obj")) as f:
        obj = f.read().replace("mtllib " + stem + ".mtl", "mtllib " + new_stem + ".mtl")
    with open(os.path.join(OUT, new_stem + ".obj"), "w") as f:
        f.write(obj)
    with open(os.path.join(OUT, stem + ".mtl")) as f:
        mtl = f.read().replace("map_Kd redtop.png", "map_Kd " + texture_name)
    with open(os.path.join(OUT, new_stem + ".mtl"), "w") as f:
        f.write(mtl)


# The texture lies beside the model, named by the artist's absolute path and
# by Blender's path relative to its .blend file.
variant("poster", "poster_abs", "/home/artist/maps/redtop.png")
variant("poster", "poster_blend", "//redtop.png")

# A square that glows through an orange emission image, brighter than the
# sky; a square whose roughness image is smooth on the left and rough on the
# right; a cube whose faces carry vertex colours and whose metallic image
# the quick material has no place for.
glow = os.path.join(OUT, "glow_emit.png")
png(glow, 8, 8, lambda x, y: (255, 140, 20))
halves = os.path.join(OUT, "halves_rough.png")
png(halves, 16, 16, lambda x, y: (20, 20, 20) if x < 8 else (235, 235, 235))
steel = os.path.join(OUT, "steel_metal.png")
png(steel, 8, 8, lambda x, y: (255, 255, 255))


def linked_image(tree, image, socket, non_colour=False):
    tex = tree.nodes.new("ShaderNodeTexImage")
    tex.image = bpy.data.images.load(image)
    if non_colour:
        tex.image.colorspace_settings.name = "Non-Color"
    tree.links.new(tex.outputs["Color"], socket)


scene = reset()
mat = material("glow", (0.05, 0.05, 0.05))
bsdf = mat.node_tree.nodes["Principled BSDF"]
linked_image(mat.node_tree, glow, bsdf.inputs["Emission"])
bsdf.inputs["Emission Strength"].default_value = 5.0
quad("glow", 2.0, mat)
camera(scene, (0, -6, 0), (90, 0, 0))
export("glow", ["obj", "fbx"])
render("glow")

scene = reset()
mat = material("halves", (0.1, 0.3, 0.8))
bsdf = mat.node_tree.nodes["Principled BSDF"]
bsdf.inputs["Specular"].default_value = 0.5
linked_image(mat.node_tree, halves, bsdf.inputs["Roughness"], non_colour=True)
quad("halves", 2.0, mat)
camera(scene, (0, -6, 0), (90, 0, 0))
export("halves", ["obj"])
render("halves")

scene = reset()
mat = material("painted", (0.8, 0.8, 0.8))
bsdf = mat.node_tree.nodes["Principled BSDF"]
linked_image(mat.node_tree, steel, bsdf.inputs["Metallic"], non_colour=True)
box = cube("painted", (1.0, 1.0, 1.0), (0, 0, 0), mat)
colours = box.data.color_attributes.new("paint", "BYTE_COLOR", "CORNER")
for poly in box.data.polygons:
    rgb = [(0.9, 0.1, 0.1, 1), (0.1, 0.9, 0.1, 1), (0.1, 0.1, 0.9, 1)][poly.index % 3]
    for loop in poly.loop_indices:
        colours.data[loop].color = rgb
camera(scene, (0, -5, 0), (90, 0, 0))
export("painted", ["fbx"])
render("painted")

scene = reset()
# Boxes nested six deep, three linked duplicates of the innermost sharing its
# mesh, and a cylinder skinned to a chain of bones that moves: the parent
# links, deformer links and animation links a rigged export holds.
mat = material("rigged", (0.6, 0.6, 0.6))
parent = None
for level in range(6):
    box = cube("level%d" % level, (0.5, 0.5, 0.5), (1, 0, 0), mat)
    box.parent = parent
    parent = box
for _ in range(3):
    bpy.ops.object.duplicate_move_linked()
bpy.ops.object.armature_add(location=(0, 3, 0))
rig = bpy.context.active_object
bpy.ops.object.mode_set(mode="EDIT")
bone = rig.data.edit_bones[0]
for i in range(5):
    child = rig.data.edit_bones.new("bone%d" % i)
    child.head = bone.tail
    child.tail = (bone.tail[0], bone.tail[1], bone.tail[2] + 1)
    child.parent = bone
    bone = child
bpy.ops.object.mode_set(mode="OBJECT")
bpy.ops.mesh.primitive_cylinder_add(depth=6, location=(0, 3, 3))
limb = bpy.context.active_object
limb.data.materials.append(mat)
limb.select_set(True)
rig.select_set(True)
bpy.context.view_layer.objects.active = rig
bpy.ops.object.parent_set(type="ARMATURE_AUTO")
rig.keyframe_insert("location", frame=1)
rig.location = (0, 4, 0)
rig.keyframe_insert("location", frame=20)
camera(scene, (0, -12, 2), (90, 0, 0))
export("rigged", ["fbx", "dae"])


# ---- Files for the camera, up-axis and material checks of the second round.


def edit(path, old, new):
    """Rewrites one exported file as another program writes it."""
    with open(path) as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, "w") as f:
        f.write(text.replace(old, new))


def render_import(stem, path, view=None):
    """Blender's own reading of an exported file, rendered through the
    file's camera, or through the given one when the file has none."""
    if not RENDERS:
        return
    scene = reset()
    kind = os.path.splitext(path)[1]
    if kind == ".obj":
        bpy.ops.wm.obj_import(filepath=path)
    elif kind == ".dae":
        bpy.ops.wm.collada_import(filepath=path)
    elif kind == ".fbx":
        bpy.ops.import_scene.fbx(filepath=path)
    cameras = [o for o in scene.objects if o.type == "CAMERA"]
    if cameras:
        scene.camera = cameras[0]
    elif view:
        camera(scene, *view)
    render(stem)


red = (0.8, 0.05, 0.05)

# An opaque red cube whose material library says "illum 7" and no "d", as
# other programs write them.
scene = reset()
cube("opaque7", (1.0, 1.0, 1.0), (0, 0, 0), material("opaque7", red))
camera(scene, (0, -5, 0), (90, 0, 0))
export("opaque7", ["obj"])
edit(os.path.join(OUT, "opaque7.mtl"), "d 1.000000\nillum 2", "illum 7")
render_import("opaque7", os.path.join(OUT, "opaque7.obj"), ((0, -5, 0), (90, 0, 0)))

# A cube seen by a Collada camera that gives its field of view but no
# aspect ratio.
scene = reset()
cube("noaspect", (1.0, 1.0, 1.0), (0, 0, 0), material("grey", (0.6, 0.6, 0.6)))
camera(scene, (0, -5, 0), (90, 0, 0))
export("noaspect", ["dae"])
path = os.path.join(OUT, "noaspect.dae")
with open(path) as f:
    text = f.read()
text, n = re.subn(r"\s*<aspect_ratio>[^<]*</aspect_ratio>", "", text)
assert n == 1
with open(path, "w") as f:
    f.write(text)
render_import("noaspect", path)

# A cube under an orthographic camera three metres across.
scene = reset()
cube("ortho", (1.0, 1.0, 1.0), (0, 0, 0), material("grey", (0.6, 0.6, 0.6)))
view = camera(scene, (0, -5, 0), (90, 0, 0))
view.data.type = "ORTHO"
view.data.ortho_scale = 3.0
export("ortho", ["dae", "fbx"])
render("ortho")

# A Collada file with a camera and nothing to render.
scene = reset()
camera(scene, (0, -6, 0), (90, 0, 0))
export("camera_only", ["dae"])

# A square with a colour image whose emission is another image.
scene = reset()
mat = material("glowposter", (0.5, 0.5, 0.5), image=redtop)
bsdf = mat.node_tree.nodes["Principled BSDF"]
linked_image(mat.node_tree, glow, bsdf.inputs["Emission"])
bsdf.inputs["Emission Strength"].default_value = 1.0
quad("glowposter", 2.0, mat)
camera(scene, (0, -6, 0), (90, 0, 0))
export("glowposter", ["obj"])
render("glowposter")

# A cube with a vertex colour per face and no material, in OBJ.
scene = reset()
bpy.ops.mesh.primitive_cube_add(size=1.0)
box = bpy.context.active_object
box.name = box.data.name = "dyed"
colours = box.data.color_attributes.new("paint", "BYTE_COLOR", "POINT")
for i, v in enumerate(colours.data):
    v.color = [(0.9, 0.1, 0.1, 1), (0.1, 0.9, 0.1, 1), (0.1, 0.1, 0.9, 1)][i % 3]
camera(scene, (0, -5, 0), (90, 0, 0))
select_all()
bpy.ops.wm.obj_export(filepath=os.path.join(OUT, "dyed.obj"), export_colors=True, export_materials=False)

# ---- Files for the opacity and tangent checks of the third round.

# A half-transparent red square before the white sky: a single surface of
# alpha 0.5, so half the sky shows through it (the cube above has two).
scene = reset()
quad("veil", 2.0, material("veil", red, alpha=0.5))
camera(scene, (0, -6, 0), (90, 0, 0))
export("veil", ["obj"])
render_import("veil", os.path.join(OUT, "veil.obj"), ((0, -6, 0), (90, 0, 0)))


def collapse_uvs(obj):
    """Every corner at one point of the texture: UVs that give no direction,
    as exporters write them for a model nobody unwrapped."""
    for corner in obj.data.uv_layers.active.data:
        corner.uv = (0.5, 0.5)


# The square with collapsed UVs, with and without the furrows' normal map:
# its tangents cannot come from the UVs, and only the map reads them.
scene = reset()
collapse_uvs(quad("pinned", 2.0, material("pinned", (0.7, 0.7, 0.7), normal_image=furrows)))
camera(scene, (0, -6, 0), (90, 0, 0))
export("pinned", ["obj"])
render_import("pinned", os.path.join(OUT, "pinned.obj"), ((0, -6, 0), (90, 0, 0)))

scene = reset()
collapse_uvs(quad("pinned_flat", 2.0, material("pinned_flat", (0.7, 0.7, 0.7))))
camera(scene, (0, -6, 0), (90, 0, 0))
export("pinned_flat", ["obj"])
render_import("pinned_flat", os.path.join(OUT, "pinned_flat.obj"), ((0, -6, 0), (90, 0, 0)))

os.remove(green)
