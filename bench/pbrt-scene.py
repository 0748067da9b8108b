#!/usr/bin/env python3
"""Writes a pbrt-v4 scene of a bench/compare-peers.sh JSON scene on stdout.

    bench/pbrt-scene.py SCENE.json OUT.exr SPP > scene.pbrt

The OBJ becomes one triangle mesh per material; plastics become pbrt's
"coateddiffuse" with the coat's index and GGX alpha (roughness not
remapped), plain colours "diffuse"; image textures are read as sRGB with
bilinear filtering. A one-pixel box filter, a fixed sample count, the path
integrator with the JSON's bounce limit, float EXR output. pbrt's world is
left-handed: the scale by -1 in x keeps the image the way round the other
renderers draw it.

Untested here: pbrt-v4 is not installed on the development machine, so
neither this writer nor compare-peers.sh's pbrt path has been run against
the current scenes. The light's "rgb I" is pbrt's illuminant spectrum,
which is not calibrated here against the other renderers' units. Nor is the
atrium content-matched for pbrt as it is for Cycles: "coateddiffuse" is a
physical layer whose coat traps light above a Lambertian base (ours passes
an Oren-Nayar base's light straight through its coat; see
bench/cycles-render.py), and the meshes get no smoothed normals.
"""

import json
import math
import os
import sys


def read_obj(path):
    positions, uvs = [], []
    groups = {}
    material = "default"
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            if parts[0] == "v":
                positions.append(tuple(float(v) for v in parts[1:4]))
            elif parts[0] == "vt":
                uvs.append(tuple(float(v) for v in parts[1:3]))
            elif parts[0] == "usemtl":
                material = parts[1]
            elif parts[0] == "f":
                corners = []
                for corner in parts[1:]:
                    fields = corner.split("/")
                    v = int(fields[0])
                    t = int(fields[1]) if len(fields) > 1 and fields[1] else 0
                    corners.append((v - 1 if v > 0 else len(positions) + v,
                                    (t - 1 if t > 0 else len(uvs) + t) if t else None))
                faces = groups.setdefault(material, [])
                for i in range(1, len(corners) - 1):
                    faces.append((corners[0], corners[i], corners[i + 1]))
    return positions, uvs, groups


def numbers(values):
    return " ".join("%.6g" % v for v in values)


def main():
    spec_path, output, spp = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(spec_path) as f:
        spec = json.load(f)
    directory = os.path.dirname(spec["obj"])
    camera = spec["camera"]
    width, height = spec["width"], spec["height"]
    eye = camera["eye"]
    target = [eye[k] + camera["forward"][k] for k in range(3)]
    half_width = 0.5 * camera["sensor_width_mm"]
    half_short = half_width * min(width, height) / width
    fov = math.degrees(2.0 * math.atan(half_short / camera["focal_mm"]))
    out = []
    out.append("Scale -1 1 1")
    out.append("LookAt %s  %s  %s" % (numbers(eye), numbers(target), numbers(camera["up"])))
    out.append('Camera "perspective" "float fov" [%.6g]' % fov)
    out.append('Sampler "zsobol" "integer pixelsamples" [%d]' % spp)
    # pbrt's depth counts the vertices that sample a light; the JSON's
    # bounces those after the first.
    out.append('Integrator "path" "integer maxdepth" [%d] "bool regularize" false' % (spec.get("bounces", 7) + 1))
    out.append('PixelFilter "box" "float xradius" [0.5] "float yradius" [0.5]')
    out.append('Film "rgb" "integer xresolution" [%d] "integer yresolution" [%d] "string filename" "%s"' %
               (width, height, output))
    out.append("WorldBegin")
    for light in spec["lights"]:
        out.append('LightSource "point" "point3 from" [%s] "rgb I" [%s]' %
                   (numbers(light["position"]), numbers([light["intensity"]] * 3)))
    positions, uvs, groups = read_obj(spec["obj"])
    for name, material in spec["materials"].items():
        if name not in groups:
            continue
        reflectance = '"rgb reflectance" [%s]' % numbers(material["kd"])
        out.append("AttributeBegin")
        if material.get("texture"):
            out.append('Texture "%s_map" "spectrum" "imagemap" "string filename" "%s" '
                       '"string encoding" "sRGB" "string filter" "bilinear"' %
                       (name, os.path.join(directory, material["texture"])))
            reflectance = '"texture reflectance" "%s_map"' % name
        if material.get("coat_ior") is not None:
            alpha = material["coat_roughness"] ** 2
            out.append('Material "coateddiffuse" %s "float roughness" [%.6g] "bool remaproughness" false '
                       '"float thickness" [0.01] "float eta" [%.6g]' % (reflectance, alpha, material["coat_ior"]))
        else:
            out.append('Material "diffuse" %s' % reflectance)
        index = {}
        points, coords, indices = [], [], []
        for face in groups[name]:
            for corner in face:
                if corner not in index:
                    index[corner] = len(points)
                    points.append(positions[corner[0]])
                    coords.append(uvs[corner[1]] if corner[1] is not None else (0.0, 0.0))
                indices.append(index[corner])
        out.append('Shape "trianglemesh" "integer indices" [%s]' % " ".join(map(str, indices)))
        out.append('  "point3 P" [%s]' % " ".join(numbers(p) for p in points))
        out.append('  "point2 uv" [%s]' % " ".join(numbers(t) for t in coords))
        out.append("AttributeEnd")
    print("\n".join(out))


if __name__ == "__main__":
    main()
