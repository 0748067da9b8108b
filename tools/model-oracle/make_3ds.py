# Writes the 3DS file of the importer's tests: a 1 x 1 x 2 m box standing on
# the origin, seen by a target camera. Blender 3.4 as Debian packages it has
# no 3DS exporter, so the file is written here by the format's chunks, as
# the old modellers write them: a mesh and a camera record in the editor
# section and no keyframer section.
#
#   python3 tools/model-oracle/make_3ds.py tests/data/models
#
# Never run by the build; the file it writes is committed.

import os
import struct
import sys


def chunk(kind, *parts):
    body = b"".join(parts)
    return struct.pack("<HI", kind, 6 + len(body)) + body


def name(text):
    return text.encode("ascii") + b"\0"


def box(lo, hi):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    points = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    # Two triangles per side, wound outward.
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    faces = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
    vertices = chunk(0x4110, struct.pack("<H", len(points)), *(struct.pack("<3f", *p) for p in points))
    triangles = chunk(0x4120, struct.pack("<H", len(faces)), *(struct.pack("<4H", *f, 0) for f in faces))
    return chunk(0x4100, vertices, triangles)


def camera(position, target, lens):
    return chunk(0x4700, struct.pack("<3f3fff", *position, *target, 0.0, lens))


def node(tag, node_id, label, parent, track):
    """A keyframer node: its id, its name and parent, and a position track
    of one key at frame 0."""
    header = chunk(0xB010, name(label), struct.pack("<HHh", 0, 0, parent))
    key = struct.pack("<IH3f", 0, 0, *track)
    positions = chunk(0xB020, struct.pack("<H8xI", 0, 1), key)
    return chunk(tag, chunk(0xB030, struct.pack("<h", node_id)), header, positions)


def write(path, camera_position, target, keyframer):
    editor = chunk(0x3D3D, chunk(0x3D3E, struct.pack("<I", 3)),
                   chunk(0x4000, name("Box"), box((-0.5, -0.5, 0.0), (0.5, 0.5, 2.0))),
                   chunk(0x4000, name("Camera01"), camera(camera_position, target, 50.0)))
    parts = [chunk(0x0002, struct.pack("<I", 3)), editor]
    if keyframer:
        # What a modeller's keyframer holds for the scene: the box at rest,
        # the camera and its target each with their position at frame 0.
        parts.append(chunk(0xB000, chunk(0xB00A, struct.pack("<H", 5), name("MAXSCENE"), struct.pack("<I", 100)),
                           chunk(0xB008, struct.pack("<II", 0, 100)), chunk(0xB009, struct.pack("<I", 0)),
                           node(0xB002, 0, "Box", -1, (0.0, 0.0, 0.0)),
                           node(0xB003, 1, "Camera01", -1, camera_position),
                           node(0xB004, 2, "Camera01", -1, target)))
    with open(path, "wb") as f:
        f.write(chunk(0x4D4D, *parts))


out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/models"
# Seven metres in front of the box and three to its right, at its middle's
# height, aimed at its middle.
write(os.path.join(out, "target_camera.3ds"), (3.0, -7.0, 1.0), (0.0, 0.0, 1.0), True)
write(os.path.join(out, "target_camera_bare.3ds"), (3.0, -7.0, 1.0), (0.0, 0.0, 1.0), False)
