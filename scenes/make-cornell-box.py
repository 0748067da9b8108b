#!/usr/bin/env python3
"""Writes cornell-box.qsa: the Cornell box from the original published
measurements (the figures of the classic "cornell_box" model data), as a
scene of core node types only.

Run it from anywhere: python3 scenes/make-cornell-box.py. The figures are
kept here rather than read from a model file so that the scene reads with
the scene reader alone.

Units are the data's own (millimetres, taken as scene units). The camera
looks from (278, 273, -800) at (278, 273, 0) with a 37 degree field of view;
the point light hangs at (213, 300, 227): 300 mm up in the 548.8 mm high box,
135 mm above the top of the short block."""

import math
import os

# One list of quads per material; each quad is four (x, y, z) corners.
WHITE = [
    # floor, and the undersides of the two blocks resting on it
    [(552.8, 0.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, 559.2), (549.6, 0.0, 559.2)],
    [(290.0, 0.0, 114.0), (240.0, 0.0, 272.0), (82.0, 0.0, 225.0), (130.0, 0.0, 65.0)],
    [(472.0, 0.0, 406.0), (314.0, 0.0, 456.0), (265.0, 0.0, 296.0), (423.0, 0.0, 247.0)],
    # ceiling
    [(556.0, 548.8, 0.0), (556.0, 548.8, 559.2), (0.0, 548.8, 559.2), (0.0, 548.8, 0.0)],
    # back wall
    [(549.6, 0.0, 559.2), (0.0, 0.0, 559.2), (0.0, 548.8, 559.2), (556.0, 548.8, 559.2)],
    # short block
    [(130.0, 165.0, 65.0), (82.0, 165.0, 225.0), (240.0, 165.0, 272.0), (290.0, 165.0, 114.0)],
    [(290.0, 0.0, 114.0), (290.0, 165.0, 114.0), (240.0, 165.0, 272.0), (240.0, 0.0, 272.0)],
    [(130.0, 0.0, 65.0), (130.0, 165.0, 65.0), (290.0, 165.0, 114.0), (290.0, 0.0, 114.0)],
    [(82.0, 0.0, 225.0), (82.0, 165.0, 225.0), (130.0, 165.0, 65.0), (130.0, 0.0, 65.0)],
    [(240.0, 0.0, 272.0), (240.0, 165.0, 272.0), (82.0, 165.0, 225.0), (82.0, 0.0, 225.0)],
    # tall block
    [(423.0, 330.0, 247.0), (265.0, 330.0, 296.0), (314.0, 330.0, 456.0), (472.0, 330.0, 406.0)],
    [(423.0, 0.0, 247.0), (423.0, 330.0, 247.0), (472.0, 330.0, 406.0), (472.0, 0.0, 406.0)],
    [(472.0, 0.0, 406.0), (472.0, 330.0, 406.0), (314.0, 330.0, 456.0), (314.0, 0.0, 456.0)],
    [(314.0, 0.0, 456.0), (314.0, 330.0, 456.0), (265.0, 330.0, 296.0), (265.0, 0.0, 296.0)],
    [(265.0, 0.0, 296.0), (265.0, 330.0, 296.0), (423.0, 330.0, 247.0), (423.0, 0.0, 247.0)],
]
GREEN = [[(0.0, 0.0, 559.2), (0.0, 0.0, 0.0), (0.0, 548.8, 0.0), (0.0, 548.8, 559.2)]]
RED = [[(552.8, 0.0, 0.0), (549.6, 0.0, 559.2), (556.0, 548.8, 559.2), (556.0, 548.8, 0.0)]]

EYE = (278.0, 273.0, -800.0)
FOV_DEGREES = 37.0
SENSOR_MM = 30.0
LIGHT = (213.0, 300.0, 227.0)
# Luminous intensity in candela, with the data's millimetres as scene units.
LIGHT_INTENSITY = 100000.0
# The camera's exposure value. With "both" exposure the film scales
# luminance by fStop^2 / 2^ev, here 5.6^2 / 2^0.65 = 20 per cd/m^2; chosen
# when the box had 7 bounces so that the mean brightness of the 8-bit image
# matched that of the reference path tracer, which adds I/d^2 per linear
# channel, under linear tone mapping. Unclipped (32-bit output against its
# float output) the direct light alone comes out 11-15 % brighter per
# channel, since the 8-bit images clip the bright ceiling above the light.
EV = 0.65
SIZE = 512
SAMPLES = 64
# Light gathered at up to 8 surface points along a path, as Embree's tutorial
# path tracer does at --max-path-length 8: the diffuse bounce limit counts the
# vertices whose direct light is added (the first hit is one of them).
BOUNCES = 8


def num(v):
    text = repr(float(v))
    return text[:-2] if text.endswith(".0") else text


def mesh(name, quads):
    points = [c for quad in quads for corner in quad for c in corner]
    indices = list(range(4 * len(quads)))
    return (
        f"mesh {name}:\n"
        f"  .normals = \"flat\";\n"
        f"  .polygons = vec4u[{len(quads)}]{{{' '.join(map(str, indices))}}};\n"
        f"  .steps[0].points = pos3f[{len(points) // 3}]{{{' '.join(num(p) for p in points)}}};\n\n"
    )


def xform(name, children, material=None, matrix=None):
    text = f"xform {name}:\n"
    for child in children:
        text += f"  .children[*] = {child};\n"
    if material:
        text += f"  .material = {material};\n"
    if matrix:
        text += f"  .steps[0].xform = mat4({' '.join(num(v) for v in matrix)});\n"
    return text + "\n"


def lambert(name, rgb):
    r, g, b = rgb
    return f"lambert {name}:\n  .reflectance = rgba({num(r)} {num(g)} {num(b)} 1);\n\n"


def main():
    # The camera looks along its frame's z axis with its y axis pointing
    # down the image: a half turn about z keeps x to the image's right.
    camera_matrix = [-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, EYE[0], EYE[1], EYE[2], 1]
    light_matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, LIGHT[0], LIGHT[1], LIGHT[2], 1]
    focal_mm = 0.5 * SENSOR_MM / math.tan(math.radians(FOV_DEGREES) / 2)

    text = "# quelt scene\n# version: 20260424\n\n"
    text += "global global:\n  .states[*] = state;\n\n"
    text += "state state:\n  .settings = settings;\n  .world = world;\n\n"
    text += (
        "settings settings:\n  .beautyPass = beauty;\n  .camera = camera;\n"
        "  .outputName = \"cornell-box\";\n\n"
    )
    text += xform("world", ["cameraXform", "whiteXform", "redXform", "greenXform", "lightXform"])
    text += xform("cameraXform", ["camera"], matrix=camera_matrix)
    text += (
        "camera camera:\n  .lens = lens;\n  .sensor = sensor;\n"
        f"  .resolution = vec2({SIZE} {SIZE});\n  .pinhole = true;\n"
        f"  .exposureMode = \"both\";\n  .ev = {num(EV)};\n\n"
    )
    text += f"thinLens lens:\n  .steps[0].focalLen = {focal_mm:.6f};\n\n"
    text += f"sensor sensor:\n  .size = vec2({num(SENSOR_MM)} {num(SENSOR_MM)});\n\n"
    text += xform("whiteXform", ["white"], material="whiteMaterial")
    text += xform("redXform", ["red"], material="redMaterial")
    text += xform("greenXform", ["green"], material="greenMaterial")
    text += lambert("whiteMaterial", (1, 1, 1))
    text += lambert("redMaterial", (1, 0, 0))
    text += lambert("greenMaterial", (0, 1, 0))
    text += mesh("white", WHITE) + mesh("red", RED) + mesh("green", GREEN)
    text += xform("lightXform", ["light"], matrix=light_matrix)
    text += f"pointLight light:\n  .intensity = {num(LIGHT_INTENSITY)};\n\n"
    text += (
        "beautyPass beauty:\n"
        f"  .samplesLimit = {num(SAMPLES / 1000)};\n"
        f"  .bouncesDiffuse = {BOUNCES};\n"
        "  .denoiseImage = \"never\";\n"
    )
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cornell-box.qsa")
    with open(path, "w") as out:
        out.write(text)
    print(path)


if __name__ == "__main__":
    main()
