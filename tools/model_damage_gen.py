#!/usr/bin/env python3
"""Writes the damaged model files that once ended the process inside Assimp,
as inputs of the model fuzz harness (its first byte picks the extension the
harness writes the file under), into fuzz/corpus/model/.

  - FBX files whose models are connected in a cycle, binary (32-bit record
    offsets before version 7500, 64-bit from it) and ASCII: Assimp's FBX
    converter walks the connections from the root without a limit and
    overflows its stack;
  - an FBX chain of models nested deeper than the importer accepts (a chain
    some ten thousand deep overflows the same stack; this one is kept short);
  - a Collada accessor over a float_array whose count is 0 although it holds
    numbers: Assimp keeps no numbers and reads the accessor's through a null
    pointer.

Usage: tools/model_damage_gen.py [corpus folder, default fuzz/corpus/model]
"""

import struct
import sys
from pathlib import Path

# The harness's extensions, in its order: the first byte of an input picks one.
HARNESS_EXTENSIONS = [".obj", ".ply", ".stl", ".gltf", ".fbx", ".off", ".dae", ".model"]
FBX_BYTE = HARNESS_EXTENSIONS.index(".fbx")
DAE_BYTE = HARNESS_EXTENSIONS.index(".dae")

BINARY_MAGIC = b"Kaydara FBX Binary  \x00\x1a\x00"
# From this version on, a record's three leading words are 64-bit.
FIRST_64_BIT_VERSION = 7500

# One triangle's geometry, the model that holds it and the second model some
# cases add.
GEOMETRY_ID, MODEL_ID, OTHER_ID = 100, 200, 300


class Record:
    def __init__(self, name, props=(), children=()):
        self.name, self.props, self.children = name, list(props), list(children)


def prop_bytes(value):
    kind, data = value
    if kind == "S":
        raw = data.encode() if isinstance(data, str) else data
        return b"S" + struct.pack("<I", len(raw)) + raw
    if kind == "L":
        return b"L" + struct.pack("<q", data)
    if kind == "I":
        return b"I" + struct.pack("<i", data)
    if kind == "d":  # array of doubles, stored raw
        return b"d" + struct.pack("<III", len(data), 0, 8 * len(data)) + struct.pack("<%dd" % len(data), *data)
    if kind == "i":  # array of int32, stored raw
        return b"i" + struct.pack("<III", len(data), 0, 4 * len(data)) + struct.pack("<%di" % len(data), *data)
    raise ValueError(kind)


def record_bytes(record, start, wide):
    word = "<Q" if wide else "<I"
    head = struct.calcsize(word) * 3 + 1 + len(record.name)
    props = b"".join(prop_bytes(p) for p in record.props)
    body = b""
    at = start + head + len(props)
    for child in record.children:
        child_bytes = record_bytes(child, at, wide)
        body += child_bytes
        at += len(child_bytes)
    if record.children:
        body += b"\x00" * (struct.calcsize(word) * 3 + 1)  # the null record ending the children
    end = start + head + len(props) + len(body)
    return (struct.pack(word, end) + struct.pack(word, len(record.props)) + struct.pack(word, len(props)) +
            bytes([len(record.name)]) + record.name.encode() + props + body)


def binary_fbx(version, connections, other_model=False):
    wide = version >= FIRST_64_BIT_VERSION
    objects = [
        Record("Geometry", [("L", GEOMETRY_ID), ("S", b"tri\x00\x01Geometry"), ("S", "Mesh")], [
            Record("Vertices", [("d", [0, 0, 0, 1, 0, 0, 0, 1, 0])]),
            Record("PolygonVertexIndex", [("i", [0, 1, -3])]),
        ]),
        Record("Model", [("L", MODEL_ID), ("S", b"tri\x00\x01Model"), ("S", "Mesh")],
               [Record("Version", [("I", 232)])]),
    ]
    if other_model:
        objects.append(Record("Model", [("L", OTHER_ID), ("S", b"other\x00\x01Model"), ("S", "Null")],
                              [Record("Version", [("I", 232)])]))
    top = [
        Record("FBXHeaderExtension", [],
               [Record("FBXHeaderVersion", [("I", 1003)]), Record("FBXVersion", [("I", version)])]),
        Record("Objects", [], objects),
        Record("Connections", [],
               [Record("C", [("S", t), ("L", child), ("L", parent)]) for t, child, parent in connections]),
    ]
    out = BINARY_MAGIC + struct.pack("<I", version)
    for record in top:
        out += record_bytes(record, len(out), wide)
    out += b"\x00" * (struct.calcsize("<Q" if wide else "<I") * 3 + 1)
    return out


def ascii_fbx(connections, models=()):
    extra = "".join('\tModel: %d, "Model::m%d", "Null" {\n\t\tVersion: 232\n\t}\n' % (m, m) for m in models)
    return ("; FBX 7.4.0 project file\n"
            "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
            "Objects:  {\n"
            '\tGeometry: %d, "Geometry::tri", "Mesh" {\n'
            "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
            "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n"
            '\tModel: %d, "Model::tri", "Mesh" {\n\t\tVersion: 232\n\t}\n%s}\n'
            "Connections:  {\n%s}\n" % (GEOMETRY_ID, MODEL_ID, extra,
                                        "".join('\tC: "%s",%d,%d\n' % c for c in connections))).encode()


def collada(array_count):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
            '  <library_geometries><geometry id="tri-mesh"><mesh>\n'
            '    <source id="tri-pos"><float_array id="tri-pos-array" count="%d">0 0 0 1 0 0 0 1 0</float_array>\n'
            '      <technique_common><accessor source="#tri-pos-array" count="3" stride="3">'
            '<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
            '</accessor></technique_common></source>\n'
            '    <vertices id="tri-verts"><input semantic="POSITION" source="#tri-pos"/></vertices>\n'
            '    <triangles count="1"><input semantic="VERTEX" source="#tri-verts" offset="0"/>'
            '<p>0 1 2</p></triangles>\n'
            '  </mesh></geometry></library_geometries>\n'
            '  <library_visual_scenes><visual_scene id="scene"><node id="tri">'
            '<instance_geometry url="#tri-mesh"/></node></visual_scene></library_visual_scenes>\n'
            '  <scene><instance_visual_scene url="#scene"/></scene>\n'
            '</COLLADA>\n' % array_count).encode()


def main():
    corpus = Path(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/model")
    rooted = [("OO", GEOMETRY_ID, MODEL_ID), ("OO", MODEL_ID, 0)]
    two_cycle = rooted + [("OO", OTHER_ID, MODEL_ID), ("OO", MODEL_ID, OTHER_ID)]
    chain_length = 300  # past the importer's bound of 256 levels
    chain = [MODEL_ID + 1000 + i for i in range(chain_length)]
    chain_links = rooted + [("OO", chain[0], MODEL_ID)]
    chain_links += [("OO", chain[i + 1], chain[i]) for i in range(chain_length - 1)]
    files = {
        "fbx_cycle_own_parent_7400": bytes([FBX_BYTE]) + binary_fbx(7400, rooted + [("OO", MODEL_ID, MODEL_ID)]),
        "fbx_cycle_two_models_7500": bytes([FBX_BYTE]) + binary_fbx(7500, two_cycle, other_model=True),
        "fbx_cycle_ascii": bytes([FBX_BYTE]) + ascii_fbx(two_cycle, [OTHER_ID]),
        "fbx_deep_chain_ascii": bytes([FBX_BYTE]) + ascii_fbx(chain_links, chain),
        "dae_float_array_count_0": bytes([DAE_BYTE]) + collada(0),
    }
    for name, data in files.items():
        (corpus / name).write_bytes(data)
        print(corpus / name, len(data))


if __name__ == "__main__":
    main()
