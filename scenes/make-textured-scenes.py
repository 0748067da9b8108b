#!/usr/bin/env python3
"""Writes the textured sample scenes' geometry and textures.

    scenes/make-textured-scenes.py

- scenes/textured-model/: a Wavefront OBJ with its material library and one
  texture (a globe and a crate on a floor), the model a first import shows;
- scenes/usd/table.usda: a USD stage of a laid table before a wall, its
  floor and cloth textured through UsdUVTexture, with its own camera and
  lights, and the two textures it reads (scenes/usd/textures/).

Python's standard library only; the PNGs are written as 8-bit RGB with zlib.
The output is committed, so the build never runs this.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixel):
    """pixel(x, y) gives (r, g, b) in 0..1; row 0 is the top of the image."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            for c in pixel(x, y):
                rows.append(max(0, min(255, int(round(c * 255.0)))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def hue(h):
    """A saturated colour of hue h (0..1), kept away from pure black."""
    r = abs(h * 6.0 - 3.0) - 1.0
    g = 2.0 - abs(h * 6.0 - 2.0)
    b = 2.0 - abs(h * 6.0 - 4.0)
    return tuple(0.15 + 0.75 * max(0.0, min(1.0, v)) for v in (r, g, b))


def tiles(x, y, size=256, cells=8):
    """Cells whose hue runs along u and brightness along v, with dark joints:
    which way up a texture lands is plain to see."""
    u, v = (x + 0.5) / size, 1.0 - (y + 0.5) / size
    cu, cv = int(u * cells), int(v * cells)
    fu, fv = u * cells - cu, v * cells - cv
    if min(fu, fv, 1.0 - fu, 1.0 - fv) < 0.06:
        return (0.05, 0.05, 0.05)
    shade = 0.45 + 0.55 * (cv + 1) / cells
    return tuple(c * shade for c in hue(cu / cells))


def wood(x, y, size=256):
    """Planks of warm brown with rings that bend across them."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    plank = int(v * 6)
    ring = 0.5 + 0.5 * math.sin((u * 9.0 + plank * 1.7 + 0.6 * math.sin(v * 20.0 + plank)) * math.pi * 2.0)
    joint = (v * 6.0 - plank) < 0.04
    base = (0.52, 0.32, 0.17) if plank % 2 == 0 else (0.46, 0.28, 0.15)
    k = 0.25 if joint else 0.8 + 0.2 * ring
    return tuple(c * k for c in base)


def stripes(x, y, size=128):
    """A cloth of two-tone stripes, for the lamp's shade."""
    u = (x + 0.5) / size
    return (0.85, 0.8, 0.62) if int(u * 16) % 2 == 0 else (0.62, 0.18, 0.14)


def sphere(lat=16, lon=32, radius=0.5, centre=(0.0, 0.0, 0.5)):
    """A UV sphere: the seam column is doubled so the texture wraps once."""
    points, uvs, faces = [], [], []
    for i in range(lat + 1):
        theta = math.pi * i / lat
        for j in range(lon + 1):
            phi = 2.0 * math.pi * j / lon
            points.append((centre[0] + radius * math.sin(theta) * math.cos(phi),
                           centre[1] + radius * math.sin(theta) * math.sin(phi),
                           centre[2] + radius * math.cos(theta)))
            uvs.append((j / lon, 1.0 - i / lat))
    for i in range(lat):
        for j in range(lon):
            a = i * (lon + 1) + j
            b = a + lon + 1
            faces.append((a, b, b + 1, a + 1))
    return points, uvs, faces


def box(lo, hi):
    """An axis-aligned box, each face with the whole texture on it."""
    points, uvs, faces = [], [], []
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    quads = [
        [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)],  # -y
        [(x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1)],  # +y
        [(x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1)],  # -x
        [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)],  # +x
        [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)],  # +z
        [(x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0)],  # -z
    ]
    for q in quads:
        base = len(points)
        points += q
        uvs += [(0, 0), (1, 0), (1, 1), (0, 1)]
        faces.append((base, base + 1, base + 2, base + 3))
    return points, uvs, faces


def write_obj(folder):
    """Built Z-up like the scene, written Y-up as modelling tools write OBJ
    files (the importer turns Y-up files to Z-up)."""
    parts = [
        ("globe", "painted", sphere(centre=(-0.65, 0.0, 0.5))),
        ("crate", "painted", box((0.15, -0.4, 0.0), (0.95, 0.4, 0.8))),
        ("floor", "floor", ([(-1.6, -1.6, 0), (1.6, -1.6, 0), (1.6, 1.6, 0), (-1.6, 1.6, 0)],
                            [(0, 0), (1, 0), (1, 1), (0, 1)], [(0, 1, 2, 3)])),
    ]
    lines = ["# A globe and a crate of one tiled texture on a plain floor, in metres, Y up.",
             "# Written by scenes/make-textured-scenes.py.", "mtllib globe-and-crate.mtl"]
    offset = 0
    for name, material, (points, uvs, faces) in parts:
        lines.append("o " + name)
        lines += ["v %.6g %.6g %.6g" % (p[0], p[2], -p[1]) for p in points]
        lines += ["vt %.6g %.6g" % t for t in uvs]
        lines.append("usemtl " + material)
        for f in faces:
            lines.append("f " + " ".join("%d/%d" % (offset + i + 1, offset + i + 1) for i in f))
        offset += len(points)
    with open(os.path.join(folder, "globe-and-crate.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "globe-and-crate.mtl"), "w") as f:
        f.write("# Written by scenes/make-textured-scenes.py.\n"
                "newmtl painted\nKd 1 1 1\nmap_Kd tiles.png\n\n"
                "newmtl floor\nKd 0.55 0.55 0.55\n")
    write_png(os.path.join(folder, "tiles.png"), 256, 256, tiles)


def usd_box(lo, hi, uv_scale=1.0):
    """A box as USD mesh arrays, Y up, with a vertex UV set per face."""
    points, uvs, faces = box(lo, hi)
    return points, [(u * uv_scale, v * uv_scale) for u, v in uvs], faces


def usd_mesh(name, parts, material, indent="    "):
    points, uvs, faces = [], [], []
    for p, t, f in parts:
        base = len(points)
        points += p
        uvs += t
        faces += [tuple(base + i for i in q) for q in f]
    fmt = lambda v: "(" + ", ".join("%.6g" % c for c in v) + ")"
    return "\n".join([
        indent + 'def Mesh "%s" (' % name,
        indent + '    prepend apiSchemas = ["MaterialBindingAPI"]',
        indent + ")",
        indent + "{",
        indent + "    int[] faceVertexCounts = [%s]" % ", ".join("4" for _ in faces),
        indent + "    int[] faceVertexIndices = [%s]" % ", ".join(str(i) for q in faces for i in q),
        indent + "    point3f[] points = [%s]" % ", ".join(fmt(p) for p in points),
        indent + "    texCoord2f[] primvars:st = [%s] (" % ", ".join(fmt(t) for t in uvs),
        indent + '        interpolation = "vertex"',
        indent + "    )",
        indent + '    uniform token subdivisionScheme = "none"',
        indent + "    rel material:binding = </Table/Materials/%s>" % material,
        indent + "}",
    ])


def usd_material(name, colour=None, texture=None, roughness=0.6, metallic=0.0):
    path = "/Table/Materials/" + name
    lines = ['        def Material "%s"' % name, "        {",
             "            token outputs:surface.connect = <%s/Surface.outputs:surface>" % path, "",
             '            def Shader "Surface"', "            {",
             '                uniform token info:id = "UsdPreviewSurface"']
    if texture:
        lines.append("                color3f inputs:diffuseColor.connect = <%s/Texture.outputs:rgb>" % path)
    else:
        lines.append("                color3f inputs:diffuseColor = (%g, %g, %g)" % colour)
    lines += ["                float inputs:roughness = %g" % roughness,
              "                float inputs:metallic = %g" % metallic,
              "                token outputs:surface", "            }"]
    if texture:
        lines += ["", '            def Shader "Texture"', "            {",
                  '                uniform token info:id = "UsdUVTexture"',
                  "                asset inputs:file = @textures/%s@" % texture,
                  "                float2 inputs:st.connect = <%s/St.outputs:result>" % path,
                  '                token inputs:wrapS = "repeat"',
                  '                token inputs:wrapT = "repeat"',
                  "                float3 outputs:rgb", "            }", "",
                  '            def Shader "St"', "            {",
                  '                uniform token info:id = "UsdPrimvarReader_float2"',
                  '                string inputs:varname = "st"',
                  "                float2 outputs:result", "            }"]
    lines.append("        }")
    return "\n".join(lines)


def look_at(eye, target):
    """A USD camera transform: the camera looks down its -Z with +Y up; the
    matrix's rows are its axes and then its position."""
    def norm(v):
        n = math.sqrt(sum(c * c for c in v))
        return tuple(c / n for c in v)

    def cross(a, b):
        return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    back = norm(tuple(e - t for e, t in zip(eye, target)))
    right = norm(cross((0.0, 1.0, 0.0), back))
    up = cross(back, right)
    rows = [right + (0.0,), up + (0.0,), back + (0.0,), tuple(eye) + (1.0,)]
    return "(" + ", ".join("(" + ", ".join("%.6f" % c for c in r) + ")" for r in rows) + ")"


def write_stage(path):
    """Centimetres, Y up: a table of 120 x 80 cm with a cloth, a bowl-sized
    ball on it, on a plank floor before a wall."""
    # A box's faces in usd_box are laid out Z-up; these are given Y-up
    # coordinates directly, so each box is just its two corners.
    floor = usd_box((-250, -2, -250), (250, 0, 250), uv_scale=3.0)
    wall = usd_box((-250, 0, -252), (250, 260, -250))
    top = usd_box((-60, 72, -40), (60, 75, 40))
    legs = [usd_box((x - 2.5, 0, z - 2.5), (x + 2.5, 72, z + 2.5))
            for x in (-55, 55) for z in (-35, 35)]
    eye = (170.0, 150.0, 210.0)
    text = "\n".join([
        "#usda 1.0",
        "(",
        '    defaultPrim = "Table"',
        "    metersPerUnit = 0.01",
        '    upAxis = "Y"',
        ")",
        "",
        "# A laid table before a wall: the floor's planks and the cloth's stripes",
        "# are textures read through UsdUVTexture and a primvar reader; a ball of",
        "# red plastic, a sphere light over the table and a camera of its own.",
        "# Written by scenes/make-textured-scenes.py.",
        "",
        'def Xform "Table"',
        "{",
        usd_mesh("Floor", [floor], "Planks"),
        "",
        usd_mesh("Wall", [wall], "Plaster"),
        "",
        usd_mesh("Top", [top], "Cloth"),
        "",
        usd_mesh("Legs", legs, "Dark"),
        "",
        '    def Sphere "Ball" (',
        '        prepend apiSchemas = ["MaterialBindingAPI"]',
        "    )",
        "    {",
        "        double radius = 12",
        "        double3 xformOp:translate = (15, 87, 5)",
        '        uniform token[] xformOpOrder = ["xformOp:translate"]',
        "        rel material:binding = </Table/Materials/Plastic>",
        "    }",
        "",
        '    def Scope "Materials"',
        "    {",
        usd_material("Planks", texture="wood.png", roughness=0.5),
        "",
        usd_material("Cloth", texture="stripes.png", roughness=0.9),
        "",
        usd_material("Plaster", colour=(0.7, 0.68, 0.64), roughness=0.9),
        "",
        usd_material("Dark", colour=(0.08, 0.06, 0.05), roughness=0.4),
        "",
        usd_material("Plastic", colour=(0.75, 0.08, 0.05), roughness=0.25),
        "    }",
        "}",
        "",
        'def Camera "Camera"',
        "{",
        "    float focalLength = 35",
        "    float horizontalAperture = 36",
        "    float verticalAperture = 24",
        "    float focusDistance = %.3f" % math.dist(eye, (0.0, 75.0, 0.0)),
        "    matrix4d xformOp:transform = " + look_at(eye, (0.0, 70.0, -10.0)),
        '    uniform token[] xformOpOrder = ["xformOp:transform"]',
        "}",
        "",
        'def SphereLight "Lamp"',
        "{",
        "    float inputs:intensity = 50000",
        "    float inputs:radius = 2",
        "    bool treatAsPoint = true",
        "    double3 xformOp:translate = (40, 190, 90)",
        '    uniform token[] xformOpOrder = ["xformOp:translate"]',
        "}",
        "",
        "# Render settings of this renderer's own, as scene text applied after the",
        "# import: the image's name, its size and 64 samples per pixel.",
        'def Xform "quelt_postprocess_data"',
        "{",
        '    custom string quelt_qsa = "settings nnsettings:\\n  .outputName = \\"table\\";\\n'
        'beautyPass nnbeautyPass:\\n  .samplesLimit = 0.064;\\n'
        'camera nncamera:\\n  .resolution = vec2(480 320);\\n"',
        "}",
        "",
    ])
    with open(path, "w") as f:
        f.write(text)


def main():
    model = os.path.join(HERE, "textured-model")
    os.makedirs(model, exist_ok=True)
    write_obj(model)
    textures = os.path.join(HERE, "usd", "textures")
    os.makedirs(textures, exist_ok=True)
    write_png(os.path.join(textures, "wood.png"), 256, 256, wood)
    write_png(os.path.join(textures, "stripes.png"), 128, 128, stripes)
    write_stage(os.path.join(HERE, "usd", "table.usda"))


if __name__ == "__main__":
    main()
