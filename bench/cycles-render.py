"""Renders a benchmark scene with Blender's Cycles for bench/compare-peers.sh.

    blender -b --factory-startup -P bench/cycles-render.py -- SCENE.json OUT.exr SPP THREADS [SEED]

SCENE.json names the OBJ, the camera, the point lights and the materials
(bench/make-atrium.py writes the atrium's; compare-peers.sh the Cornell
box's). The OBJ is read with its coordinates unchanged (file Y stays the
scene's up), every material is rebuilt from the JSON so that both renderers
see the same surfaces, and the image is written as unclamped 32-bit float
EXR. SEED (default 0, the seed the references are rendered with) sets the
sample pattern, so that renders of one count with different seeds are
independent draws of the same noise.

Fairness settings: a fixed sample count with adaptive sampling off, a
one-pixel box pixel filter, no sample clamping, no glossy blur, no
denoising, every light sampled (no light threshold), and the bounce limits
the JSON gives.
"""

import json
import math
import sys

import bpy
from mathutils import Matrix, Vector

# Cycles' point light of power P radiates P / (4 pi) W/sr: measured, not
# assumed: compare-peers.sh checks the Cornell box's mean against Embree's,
# whose point light gives its intensity directly. The factor is held here.
WATTS_PER_INTENSITY = 4.0 * math.pi


def argv():
    args = sys.argv[sys.argv.index("--") + 1:]
    seed = int(args[4]) if len(args) > 4 else 0
    return args[0], args[1], int(args[2]), int(args[3]), seed


def clear_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def import_obj(path):
    bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")


# Our plastic's base is Oren-Nayar's qualitative model with sigma^2 = 0.5;
# Cycles' diffuse BSDF is its own variant of the model, given the same sigma.
BASE_SIGMA = math.sqrt(0.5)

# Cycles' diffuse lobe gets the plastic's colour as it stands. Its variant
# of the model does not reflect the share of light ours does at one colour
# (in a white furnace, a sphere of colour 1 under a uniform dome, the mean
# over its disc against the dome's: ours 0.770, Cycles' at BASE_SIGMA
# 0.863, and no sigma of Cycles' comes down to ours: 1.0 gives 0.818).
# That difference is the two models', and the means the comparison reports
# show it: a brightness check is only one if nothing in the peer's scene was
# tuned to the answer it checks.
#
# The coat adds no further factor. Ours passes to the base what its
# reflection leaves and returns what the base sends up, without trapping
# light between the two; Cycles' Fresnel-weighted mix of the glossy and the
# diffuse lobe does the same. A factor for light that the coat's inside
# reflects back down, rho / (n^2 (1 - F_int rho)), is a physical layer's,
# not ours.


def two_sided_ior(tree, ior):
    """The coat's index for the Fresnel node, seen from either side. The
    node takes a back face for light leaving the dielectric and inverts the
    index, so that past the critical angle it reflects everything; our
    opaque plastics look the same from both sides (in the atrium the
    generator's boxes, coffers and plinths, face inward), so a back face
    gets 1 / ior, which the node turns back into ior."""
    geometry = tree.nodes.new("ShaderNodeNewGeometry")
    exponent = tree.nodes.new("ShaderNodeMath")
    exponent.operation = "MULTIPLY_ADD"  # 1 on a front face, -1 on a back face
    tree.links.new(geometry.outputs["Backfacing"], exponent.inputs[0])
    exponent.inputs[1].default_value = -2.0
    exponent.inputs[2].default_value = 1.0
    index = tree.nodes.new("ShaderNodeMath")
    index.operation = "POWER"
    index.inputs[0].default_value = ior
    tree.links.new(exponent.outputs["Value"], index.inputs[1])
    return index.outputs["Value"]


def build_material(name, spec, directory):
    material = bpy.data.materials.get(name) or bpy.data.materials.new(name)
    material.use_nodes = True
    tree = material.node_tree
    for node in list(tree.nodes):
        tree.nodes.remove(node)
    out = tree.nodes.new("ShaderNodeOutputMaterial")
    diffuse = tree.nodes.new("ShaderNodeBsdfDiffuse")
    kd = spec["kd"]
    colour = tree.nodes.new("ShaderNodeRGB")
    colour.outputs["Color"].default_value = (kd[0], kd[1], kd[2], 1.0)
    colour_socket = colour.outputs["Color"]
    if spec.get("texture"):
        image = tree.nodes.new("ShaderNodeTexImage")
        image.image = bpy.data.images.load(directory + "/" + spec["texture"])
        image.image.colorspace_settings.name = "sRGB"
        image.interpolation = "Linear"
        image.extension = "REPEAT"
        colour_socket = image.outputs["Color"]
    coat_ior = spec.get("coat_ior")
    if coat_ior is None:
        diffuse.inputs["Roughness"].default_value = 0.0
        tree.links.new(colour_socket, diffuse.inputs["Color"])
        tree.links.new(diffuse.outputs["BSDF"], out.inputs["Surface"])
        return material
    tree.links.new(colour_socket, diffuse.inputs["Color"])
    diffuse.inputs["Roughness"].default_value = BASE_SIGMA
    # The clear coat over the base: a GGX reflection weighted by the coat's
    # Fresnel term, the rest of the light reaching the diffuse base.
    glossy = tree.nodes.new("ShaderNodeBsdfGlossy")
    glossy.distribution = "GGX"
    glossy.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    glossy.inputs["Roughness"].default_value = spec["coat_roughness"]
    fresnel = tree.nodes.new("ShaderNodeFresnel")
    tree.links.new(two_sided_ior(tree, coat_ior), fresnel.inputs["IOR"])
    mix = tree.nodes.new("ShaderNodeMixShader")
    tree.links.new(fresnel.outputs["Fac"], mix.inputs["Fac"])
    tree.links.new(diffuse.outputs["BSDF"], mix.inputs[1])
    tree.links.new(glossy.outputs["BSDF"], mix.inputs[2])
    tree.links.new(mix.outputs["Shader"], out.inputs["Surface"])
    return material


def assign_materials(scene_spec, directory):
    built = {name: build_material("bench_" + name, spec, directory)
             for name, spec in scene_spec["materials"].items()}
    for obj in bpy.data.objects:
        if obj.type != "MESH":
            continue
        for slot in obj.material_slots:
            source = slot.material.name if slot.material else ""
            # Blender numbers repeated names ("white.001").
            key = source.split(".")[0]
            if key in built:
                slot.material = built[key]


def place_camera(spec, width):
    camera_data = bpy.data.cameras.new("camera")
    camera_data.lens = spec["focal_mm"]
    camera_data.sensor_width = spec["sensor_width_mm"]
    camera_data.sensor_fit = "HORIZONTAL"
    camera_data.clip_start = 0.01
    camera_data.clip_end = 1.0e6
    camera = bpy.data.objects.new("camera", camera_data)
    bpy.context.scene.collection.objects.link(camera)
    forward = Vector(spec["forward"]).normalized()
    up = Vector(spec["up"]).normalized()
    back = -forward
    right = up.cross(back).normalized()
    up = back.cross(right)
    eye = Vector(spec["eye"])
    camera.matrix_world = Matrix((
        (right.x, up.x, back.x, eye.x),
        (right.y, up.y, back.y, eye.y),
        (right.z, up.z, back.z, eye.z),
        (0.0, 0.0, 0.0, 1.0)))
    bpy.context.scene.camera = camera


def place_lights(lights):
    for i, spec in enumerate(lights):
        data = bpy.data.lights.new("light%d" % i, type="POINT")
        data.energy = spec["intensity"] * WATTS_PER_INTENSITY
        data.shadow_soft_size = 0.0
        data.color = (1.0, 1.0, 1.0)
        light = bpy.data.objects.new("light%d" % i, data)
        light.location = spec["position"]
        bpy.context.scene.collection.objects.link(light)


def configure(scene, spec, spp, threads, output, seed):
    scene.render.engine = "CYCLES"
    cycles = scene.cycles
    cycles.device = "CPU"
    cycles.samples = spp
    cycles.use_adaptive_sampling = False
    cycles.use_denoising = False
    cycles.pixel_filter_type = "BOX"
    cycles.filter_width = 1.0
    cycles.sample_clamp_direct = 0.0
    cycles.sample_clamp_indirect = 0.0
    cycles.blur_glossy = 0.0
    cycles.light_sampling_threshold = 0.0
    cycles.caustics_reflective = True
    cycles.caustics_refractive = True
    cycles.seed = seed
    bounces = spec.get("bounces", 8)
    cycles.max_bounces = bounces
    cycles.diffuse_bounces = bounces
    cycles.glossy_bounces = bounces
    cycles.transmission_bounces = bounces
    cycles.transparent_max_bounces = bounces
    cycles.volume_bounces = 0
    scene.world = bpy.data.worlds.new("black")
    scene.world.use_nodes = True
    scene.world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
    scene.render.resolution_x = spec["width"]
    scene.render.resolution_y = spec["height"]
    scene.render.resolution_percentage = 100
    scene.render.threads_mode = "FIXED"
    scene.render.threads = threads
    scene.render.film_transparent = False
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.exposure = 0.0
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.image_settings.exr_codec = "NONE"
    scene.render.image_settings.color_mode = "RGB"
    scene.render.filepath = output
    scene.render.use_file_extension = False
    scene.render.use_compositing = False
    scene.render.use_sequencer = False


# Our importer smooths an OBJ's normals where neighbouring faces meet at
# less than this angle (quelt_sdk/import/importer.h, creaseAngleDegrees);
# Blender's importer leaves the faces flat.
CREASE_ANGLE_DEGREES = 60.0


def smooth_like_our_importer():
    for obj in bpy.data.objects:
        if obj.type != "MESH":
            continue
        mesh = obj.data
        mesh.use_auto_smooth = True
        mesh.auto_smooth_angle = math.radians(CREASE_ANGLE_DEGREES)
        for polygon in mesh.polygons:
            polygon.use_smooth = True


def main():
    spec_path, output, spp, threads, seed = argv()
    with open(spec_path) as f:
        spec = json.load(f)
    clear_scene()
    import_obj(spec["obj"])
    smooth_like_our_importer()
    directory = spec["obj"].rsplit("/", 1)[0]
    assign_materials(spec, directory)
    place_camera(spec["camera"], spec["width"])
    place_lights(spec["lights"])
    scene = bpy.context.scene
    configure(scene, spec, spp, threads, output, seed)
    bpy.ops.render.render(write_still=True)


main()
