#!/usr/bin/env python3
"""Writes the textured, glossy atrium that bench/compare-peers.sh renders.

    bench/make-atrium.py OUT_DIR [--quick]

OUT_DIR receives
- atrium.obj / atrium.mtl: a long hall with two rows of fluted columns on
  plinths, a coffered ceiling band, and three plastic spheres on the floor
  (about 340,000 triangles; --quick about a tenth);
- floor.png, wall.png, column.png, plinth.png: procedural image textures;
- atrium.qsa: our scene: the OBJ through a "reference" node, the camera and
  the two point lights;
- atrium-matched.qsa and atrium-MATERIAL.obj: the same hall with the same
  materials less their subsurface part, the one our importer gives every
  OBJ plastic and the peers have no counterpart of (below);
- atrium.json: the same camera, lights and materials for the peers' scripts.

The materials are OBJ "plastics" (Kd or map_Kd, Ks, Ns). Our importer turns
each into a "plastic" quick material: colour Kd (or the map), specularity Ks
and roughness 100 sqrt(2 / (Ks Ns + 2)) percent, which the quick material
makes a diffuse base under a clear coat of index 1.2 + 0.25 Ks and GGX
roughness 0.5 sqrt(2 / (Ks Ns + 2)) (alpha its square). The JSON carries
those numbers so that a peer builds the same coat.

The quick material's translucence, which the importer leaves at its default
0.25, also blends a fifth of a random-walk subsurface part under the same
coat into every plastic. An OBJ has no word for it, so the content-matched
scene says it in our own scene file: the hall's geometry is split into one
OBJ per material, written without materials, so that our importer gives
their meshes none (Assimp's default material leaves an imported mesh
bare), and each file is read through a "reference" node that wears the
quick material the importer would have made, with translucence 0. The
geometry still passes through our importer whole: the same triangles,
texture coordinates and smoothed normals.

Python's standard library only; nothing here is committed output.
"""

import json
import math
import os
import struct
import sys
import zlib

# Scene units are those of the Cornell box (its room is 559 units wide), so
# that the point lights' intensities and the camera's exposure carry over.
HALL_HALF_WIDTH = 600.0
HALL_HEIGHT = 700.0
HALL_DEPTH = 2200.0
COLUMN_RADIUS = 40.0
FLUTES = 24
COLUMN_ROWS_X = (-380.0, 380.0)
COLUMN_Z = (350.0, 650.0, 950.0, 1250.0, 1550.0, 1850.0)
PLINTH_HALF = 62.0
PLINTH_HEIGHT = 40.0
CAPITAL_HEIGHT = 30.0

CAMERA = {"eye": [0.0, 220.0, 40.0], "forward": [0.0, 0.0, 1.0], "up": [0.0, 1.0, 0.0],
          "focal_mm": 20.0, "sensor_width_mm": 30.0}
LIGHTS = [{"position": [-200.0, 560.0, 800.0], "intensity": 300000.0},
          {"position": [230.0, 520.0, 1500.0], "intensity": 250000.0}]

# Light gathered at eight vertices of a path, as in the Cornell box: our
# limits count the vertices, Cycles' the bounces after the first hit.
PEER_BOUNCES = 7

# name: (Kd, texture or None, Ks, Ns)
MATERIALS = {
    "floor": ((0.8, 0.8, 0.8), "floor.png", 0.8, 95.0),
    "wall": ((0.7, 0.7, 0.7), "wall.png", 0.2, 4.0),
    "column": ((0.8, 0.8, 0.8), "column.png", 0.8, 25.0),
    "plinth": ((0.6, 0.6, 0.6), "plinth.png", 0.5, 40.0),
    "ceiling": ((0.75, 0.72, 0.68), None, 0.1, 2.0),
    "red_plastic": ((0.7, 0.05, 0.04), None, 0.8, 400.0),
    "blue_plastic": ((0.05, 0.15, 0.6), None, 0.8, 25.0),
    "yellow_plastic": ((0.8, 0.6, 0.05), None, 0.6, 120.0),
}


def coat_of(ks, ns):
    """Our importer's coat for an OBJ plastic: index and GGX roughness."""
    roughness = min(1.0, math.sqrt(2.0 / (ks * ns + 2.0)))
    return 1.2 + 0.25 * ks, 0.5 * roughness


# ---- Images --------------------------------------------------------------------------------


def write_png(path, width, height, pixel):
    """pixel(x, y) gives (r, g, b) in 0..1 (sRGB-encoded); row 0 is the top."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            for c in pixel(x, y):
                rows.append(max(0, min(255, int(c * 255.0 + 0.5))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
        f.write(chunk(b"IEND", b""))


def hash2(ix, iy):
    h = (ix * 374761393 + iy * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h ^ (h >> 16)) / 4294967295.0


def value_noise(x, y):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a, b = hash2(ix, iy), hash2(ix + 1, iy)
    c, d = hash2(ix, iy + 1), hash2(ix + 1, iy + 1)
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy


def fractal(x, y, octaves=4):
    total, scale, amplitude = 0.0, 1.0, 0.5
    for _ in range(octaves):
        total += amplitude * value_noise(x * scale, y * scale)
        scale *= 2.0
        amplitude *= 0.5
    return total


def floor_pixel(size):
    tiles = 8

    def pixel(x, y):
        u, v = x * tiles / size, y * tiles / size
        grout = min(u % 1.0, v % 1.0, 1 - u % 1.0, 1 - v % 1.0) < 0.03
        if grout:
            return (0.25, 0.24, 0.22)
        dark = (int(u) + int(v)) % 2 == 0
        vein = 0.5 + 0.5 * math.sin(8.0 * u + 6.0 * fractal(u * 2.0, v * 2.0))
        base = (0.18, 0.2, 0.24) if dark else (0.85, 0.82, 0.76)
        return tuple(c * (0.8 + 0.2 * vein) for c in base)

    return pixel


def wall_pixel(size):
    def pixel(x, y):
        u, v = x * 10.0 / size, y * 20.0 / size
        row = int(v)
        u += 0.5 * (row % 2)
        mortar = (v % 1.0) < 0.08 or (u % 1.0) < 0.04
        if mortar:
            return (0.7, 0.68, 0.64)
        tint = hash2(int(u), row)
        n = fractal(x / 24.0, y / 24.0, 3)
        return (0.55 + 0.2 * tint + 0.1 * n, 0.3 + 0.1 * tint + 0.08 * n, 0.22 + 0.06 * n)

    return pixel


def column_pixel(width, height):
    def pixel(x, y):
        u, v = x / width, y / height
        t = math.sin(12.0 * v + 9.0 * fractal(u * 6.0, v * 4.0, 5))
        vein = abs(t) ** 0.3
        return (0.92 * vein + 0.05, 0.9 * vein + 0.05, 0.86 * vein + 0.08)

    return pixel


def plinth_pixel(size):
    def pixel(x, y):
        n = fractal(x / 12.0, y / 12.0, 4)
        g = 0.25 + 0.5 * n
        return (g * 0.9, g * 0.75, g * 0.6)

    return pixel


# ---- Geometry ------------------------------------------------------------------------------


class Mesh:
    def __init__(self):
        self.v, self.vt, self.groups = [], [], []

    def group(self, name, material):
        self.groups.append((name, material, []))

    def vertex(self, p, uv):
        self.v.append(p)
        self.vt.append(uv)
        return len(self.v)

    def tri(self, a, b, c):
        self.groups[-1][2].append((a, b, c))

    def quad(self, corners, uvs):
        i = [self.vertex(p, t) for p, t in zip(corners, uvs)]
        self.tri(i[0], i[1], i[2])
        self.tri(i[0], i[2], i[3])

    def grid(self, origin, du, dv, nu, nv, uv_scale=(1.0, 1.0)):
        """A quad grid from origin along du, dv (whole extents), nu x nv cells."""
        first = len(self.v) + 1
        for j in range(nv + 1):
            for i in range(nu + 1):
                s, t = i / nu, j / nv
                p = tuple(origin[k] + s * du[k] + t * dv[k] for k in range(3))
                self.vertex(p, (s * uv_scale[0], t * uv_scale[1]))
        for j in range(nv):
            for i in range(nu):
                a = first + j * (nu + 1) + i
                self.tri(a, a + 1, a + nu + 2)
                self.tri(a, a + nu + 2, a + nu + 1)

    # The faces of a box wind inward (their normals point into the box);
    # the renderers compared shade an opaque surface alike from both sides.
    def box(self, lo, hi):
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        uv = [(0, 0), (1, 0), (1, 1), (0, 1)]
        for face in (
            [(x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)],
            [(x0, y0, z0), (x0, y0, z1), (x1, y0, z1), (x1, y0, z0)],
            [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)],
            [(x1, y0, z1), (x0, y0, z1), (x0, y1, z1), (x1, y1, z1)],
            [(x0, y0, z1), (x0, y0, z0), (x0, y1, z0), (x0, y1, z1)],
            [(x1, y0, z0), (x1, y0, z1), (x1, y1, z1), (x1, y1, z0)],
        ):
            self.quad(face, uv)

    def column(self, cx, cz, y0, y1, segments, rings):
        """A fluted shaft: the radius dips in FLUTES grooves."""
        first = len(self.v) + 1
        for j in range(rings + 1):
            t = j / rings
            y = y0 + t * (y1 - y0)
            taper = 1.0 - 0.08 * t
            for i in range(segments + 1):
                a = 2.0 * math.pi * i / segments
                r = COLUMN_RADIUS * taper * (1.0 - 0.06 * (0.5 + 0.5 * math.cos(FLUTES * a)))
                self.vertex((cx + r * math.cos(a), y, cz + r * math.sin(a)), (i / segments, t))
        for j in range(rings):
            for i in range(segments):
                a = first + j * (segments + 1) + i
                b = a + segments + 1
                self.tri(a, b, b + 1)
                self.tri(a, b + 1, a + 1)

    def sphere(self, c, radius, segments, rings):
        first = len(self.v) + 1
        for j in range(rings + 1):
            phi = math.pi * j / rings
            for i in range(segments + 1):
                th = 2.0 * math.pi * i / segments
                p = (c[0] + radius * math.sin(phi) * math.cos(th), c[1] + radius * math.cos(phi),
                     c[2] + radius * math.sin(phi) * math.sin(th))
                self.vertex(p, (i / segments, j / rings))
        for j in range(rings):
            for i in range(segments):
                a = first + j * (segments + 1) + i
                b = a + segments + 1
                if j > 0:
                    self.tri(a, a + 1, b + 1)
                if j < rings - 1:
                    self.tri(a, b + 1, b)

    def write(self, path, mtl):
        with open(path, "w") as f:
            f.write("# generated by bench/make-atrium.py\nmtllib %s\n" % mtl)
            f.write("".join("v %.4f %.4f %.4f\n" % p for p in self.v))
            f.write("".join("vt %.6f %.6f\n" % t for t in self.vt))
            for name, material, tris in self.groups:
                f.write("o %s\nusemtl %s\n" % (name, material))
                f.write("".join("f %d/%d %d/%d %d/%d\n" % (a, a, b, b, c, c) for a, b, c in tris))

    def write_material(self, path, material):
        """The groups wearing `material` alone, their vertices renumbered,
        with no material library: our importer leaves the meshes bare."""
        number = {}
        lines = ["# generated by bench/make-atrium.py: the groups of %s\n" % material]
        faces = []
        for name, used, tris in self.groups:
            if used != material:
                continue
            faces.append("o %s\n" % name)
            for tri in tris:
                for a in tri:
                    if a not in number:
                        number[a] = len(number) + 1
                faces.append("f %d/%d %d/%d %d/%d\n" % tuple(number[a] for a in tri for _ in (0, 1)))
        order = sorted(number, key=number.get)
        lines += ["v %.4f %.4f %.4f\n" % self.v[a - 1] for a in order]
        lines += ["vt %.6f %.6f\n" % self.vt[a - 1] for a in order]
        with open(path, "w") as f:
            f.write("".join(lines + faces))

    def triangles(self):
        return sum(len(g[2]) for g in self.groups)


def build(quick):
    m = Mesh()
    w, h, d = HALL_HALF_WIDTH, HALL_HEIGHT, HALL_DEPTH
    # Faces wind so that their normals point into the hall.
    m.group("floor", "floor")
    m.grid((w, 0.0, 0.0), (-2 * w, 0.0, 0.0), (0.0, 0.0, d), 4, 8)
    m.group("walls", "wall")
    m.grid((w, 0.0, 0.0), (0.0, 0.0, d), (0.0, h, 0.0), 8, 4)
    m.grid((-w, 0.0, d), (0.0, 0.0, -d), (0.0, h, 0.0), 8, 4)
    m.grid((-w, 0.0, d), (2 * w, 0.0, 0.0), (0.0, h, 0.0), 4, 4)
    m.grid((w, 0.0, -1.0), (-2 * w, 0.0, 0.0), (0.0, h, 0.0), 4, 4)
    m.group("ceiling", "ceiling")
    m.grid((-w, h, 0.0), (2 * w, 0.0, 0.0), (0.0, 0.0, d), 4, 8)
    for k in range(12):
        z = 100.0 + k * 180.0
        m.box((-w, h - 60.0, z), (w, h, z + 30.0))
    segments, rings = (96, 16) if quick else (256, 48)
    for x in COLUMN_ROWS_X:
        for z in COLUMN_Z:
            m.group("plinth_%d_%d" % (x, z), "plinth")
            m.box((x - PLINTH_HALF, 0.0, z - PLINTH_HALF), (x + PLINTH_HALF, PLINTH_HEIGHT, z + PLINTH_HALF))
            m.box((x - PLINTH_HALF, h - 60.0 - CAPITAL_HEIGHT, z - PLINTH_HALF),
                  (x + PLINTH_HALF, h - 60.0, z + PLINTH_HALF))
            m.group("column_%d_%d" % (x, z), "column")
            m.column(x, z, PLINTH_HEIGHT, h - 60.0 - CAPITAL_HEIGHT, segments, rings)
    ball_segments, ball_rings = (48, 24) if quick else (128, 64)
    for name, material, centre, radius in (("ball_red", "red_plastic", (-120.0, 70.0, 700.0), 70.0),
                                           ("ball_blue", "blue_plastic", (140.0, 90.0, 1000.0), 90.0),
                                           ("ball_yellow", "yellow_plastic", (-40.0, 55.0, 1300.0), 55.0)):
        m.group(name, material)
        m.sphere(centre, radius, ball_segments, ball_rings)
    return m


def write_mtl(path):
    with open(path, "w") as f:
        for name, (kd, texture, ks, ns) in MATERIALS.items():
            f.write("newmtl %s\nKa 0 0 0\nKd %g %g %g\nKs %g %g %g\nNs %g\nillum 2\n" %
                    ((name,) + kd + (ks, ks, ks, ns)))
            if texture:
                f.write("map_Kd %s\n" % texture)
            f.write("\n")


def qsa_head(lights_xforms, models):
    """Our scene's header, settings, world, camera and sensor; `models`
    are the world's children beside the camera and the lights."""
    e = CAMERA["eye"]
    sensor_height = CAMERA["sensor_width_mm"] * 0.625
    children = "".join("  .children[*] = %s;\n" % m for m in models)
    return f"""# quelt scene
# version: 20260424

global global:
  .states[*] = state;

state state:
  .settings = settings;
  .world = world;

settings settings:
  .beautyPass = beauty;
  .camera = camera;
  .outputName = "atrium";

xform world:
  .children[*] = cameraXform;
{children}{lights_xforms}
xform cameraXform:
  .children[*] = camera;
  .steps[0].xform = mat4(-1 0 0 0 0 -1 0 0 0 0 1 0 {e[0]:g} {e[1]:g} {e[2]:g} 1);

camera camera:
  .lens = lens;
  .sensor = sensor;
  .resolution = vec2(640 400);
  .pinhole = true;
  .exposureMode = "both";
  .ev = 0.65;

thinLens lens:
  .steps[0].focalLen = {CAMERA["focal_mm"]:g};

sensor sensor:
  .size = vec2({CAMERA["sensor_width_mm"]:g} {sensor_height:g});

"""


def qsa_lights():
    lights_xforms = "".join("  .children[*] = light%dXform;\n" % i for i in range(len(LIGHTS)))
    lights = "".join(
        "xform light%dXform:\n  .children[*] = light%d;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 %g %g %g 1);\n\n"
        "pointLight light%d:\n  .intensity = %g;\n\n" % ((i, i) + tuple(l["position"]) + (i, l["intensity"]))
        for i, l in enumerate(LIGHTS))
    return lights_xforms, lights


# The importer stands a Y-up OBJ on our Z axis; the reference turns it back,
# so that the model, the camera and the lights share the file's coordinates.
Y_UP_TURN = "mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1)"
QSA_TAIL = """beautyPass beauty:
  .denoiseImage = "never";
"""


def write_qsa(path):
    lights_xforms, lights = qsa_lights()
    text = qsa_head(lights_xforms, ["model"]) + f"""# The importer stands a Y-up OBJ on our Z axis; the reference turns it back,
# so that the model, the camera and the lights share the file's coordinates.
reference model:
  .dir = "{os.path.dirname(os.path.abspath(path))}";
  .file = "atrium";
  .ext = ".obj";
  .steps[0].xform = {Y_UP_TURN};

{lights}""" + QSA_TAIL
    with open(path, "w") as f:
        f.write(text)


def quick_plastic(name, kd, texture, ks, ns, folder, translucence):
    """The quick material our importer makes of an OBJ plastic (colour Kd
    or its map, specularity Ks, roughness from Ks and Ns), with the given
    translucence."""
    roughness = 100.0 * min(1.0, math.sqrt(2.0 / (ks * ns + 2.0)))
    text = (f"quickMaterial {name}:\n  .type = \"plastic\";\n"
            f"  .color = rgba({kd[0]:g} {kd[1]:g} {kd[2]:g} 1);\n")
    if texture:
        text += f"  .color |= {name}_file.outColor;\n"
    text += f"  .roughness = {roughness:.10g};\n  .specularity = {ks:g};\n  .translucence = {translucence:g};\n\n"
    if texture:
        stem, ext = os.path.splitext(texture)
        text += f"fileTexture {name}_file:\n  .dir = \"{folder}\";\n  .file = \"{stem}\";\n  .ext = \"{ext}\";\n\n"
    return text


def write_matched_qsa(path, translucence=0.0):
    folder = os.path.dirname(os.path.abspath(path))
    lights_xforms, lights = qsa_lights()
    models = ["model_" + name for name in MATERIALS]
    text = qsa_head(lights_xforms, models)
    text += ("# One reference per material: the importer leaves the meshes of these\n"
             "# material-less files bare, and each wears its reference's material.\n")
    for name, (kd, texture, ks, ns) in MATERIALS.items():
        text += (f"reference model_{name}:\n  .dir = \"{folder}\";\n  .file = \"atrium-{name}\";\n"
                 f"  .ext = \".obj\";\n  .material = {name};\n  .steps[0].xform = {Y_UP_TURN};\n\n")
        text += quick_plastic(name, kd, texture, ks, ns, folder, translucence)
    text += lights + QSA_TAIL
    with open(path, "w") as f:
        f.write(text)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make-atrium.py OUT_DIR [--quick]")
    out = sys.argv[1]
    quick = "--quick" in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    size = 256 if quick else 1024
    write_png(os.path.join(out, "floor.png"), size, size, floor_pixel(size))
    write_png(os.path.join(out, "wall.png"), size // 2, size // 2, wall_pixel(size // 2))
    write_png(os.path.join(out, "column.png"), size // 4, size // 2, column_pixel(size // 4, size // 2))
    write_png(os.path.join(out, "plinth.png"), size // 4, size // 4, plinth_pixel(size // 4))
    mesh = build(quick)
    mesh.write(os.path.join(out, "atrium.obj"), "atrium.mtl")
    write_mtl(os.path.join(out, "atrium.mtl"))
    write_qsa(os.path.join(out, "atrium.qsa"))
    for name in MATERIALS:
        mesh.write_material(os.path.join(out, "atrium-%s.obj" % name), name)
    write_matched_qsa(os.path.join(out, "atrium-matched.qsa"))
    materials = {}
    for name, (kd, texture, ks, ns) in MATERIALS.items():
        ior, roughness = coat_of(ks, ns)
        materials[name] = {"kd": kd, "texture": texture, "coat_ior": ior, "coat_roughness": roughness}
    # Written last: the scripts take a folder holding it for a finished one.
    with open(os.path.join(out, "atrium.json"), "w") as f:
        json.dump({"obj": os.path.join(os.path.abspath(out), "atrium.obj"), "camera": CAMERA, "lights": LIGHTS,
                   "materials": materials, "width": 640, "height": 400, "bounces": PEER_BOUNCES,
                   "triangles": mesh.triangles()}, f, indent=1)
    print("atrium: %d triangles in %s" % (mesh.triangles(), out))


if __name__ == "__main__":
    main()
