#!/usr/bin/env python3
"""Makes the committed .usdz package fixtures of the USD layer tests.

Usage: make_usdz.py OUT_DIR [CORPUS_DIR]

With CORPUS_DIR, also writes the seed of the package fuzzer there
(stack.usdz: sublayers with offsets and rates, a cycle, a nested package
and sublayers that cannot be opened); the test fixtures go there as well.

Packages are zip archives written by Python's zipfile (stored and deflated
entries, a package nested in another, the root layer always the first
entry), with a fixed time stamp so that a rerun gives the same bytes. Two
fixtures are damaged on purpose after writing: one entry's bytes no longer
match its CRC, and one entry states a size above the readers' 2 GiB limit.
"""

import io
import struct
import sys
import zipfile
from pathlib import Path

STAMP = (2026, 1, 1, 0, 0, 0)

ROOT = """#usda 1.0
(
    defaultPrim = "World"
    subLayers = [
        @layers/sub.usda@ (offset = 5; scale = 2),
        @inner.usdz@
    ]
)

def Xform "World"
{
    asset texture = @tex/a.png@
    asset profile = @inner.usdz[x.ies]@
}
"""

SUB = """#usda 1.0
(
    timeCodesPerSecond = 48
)

over "World"
{
    double fromSub = 1
}
""" + "\n".join(f"# padding that deflates well {i}" for i in range(64)) + "\n"

INNER_ROOT = """#usda 1.0

over "World"
{
    asset nearby = @x.ies@
}
"""

IES = "IESNA:LM-63-2002\n[TEST] fixture\nTILT=NONE\n"
STACK_ROOT = """#usda 1.0
(
    subLayers = [@a.usda@ (offset = 1; scale = 3), @inner.usdz@, @inner.usdz[l.usda]@, @/dev/zero@, @missing.usda@]
)
def "A" {}
"""

STACK_A = """#usda 1.0
(
    timeCodesPerSecond = 30
    subLayers = [@a.usda@]
)
"""

STACK_NESTED = """#usda 1.0
(
    subLayers = [@../x.usda@, @l.usda@]
)
"""

PNG = b"\x89PNG\r\n\x1a\n" + bytes(24)


def package(entries):
    """The bytes of a zip archive of (name, bytes, method) entries, in order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def text(s):
    return s.encode("utf-8")


def corrupt_first_entry_data(data):
    """Flips one byte of the first entry's stored data (its CRC stays)."""
    name_length, extra_length = struct.unpack_from("<HH", data, 26)
    start = 30 + name_length + extra_length
    damaged = bytearray(data)
    damaged[start + 2] ^= 0x20
    return bytes(damaged)


def state_huge_size(data, size):
    """Makes the first entry state an uncompressed size of size bytes, in
    its local header and in the central directory alike."""
    damaged = bytearray(data)
    struct.pack_into("<I", damaged, 22, size)
    central = damaged.find(b"PK\x01\x02")
    struct.pack_into("<I", damaged, central + 24, size)
    return bytes(damaged)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED

    inner = package([
        ("inner.usda", text(INNER_ROOT), stored),
        ("x.ies", text(IES), stored),
    ])
    fixtures = {
        "pkg.usdz": package([
            ("root.usda", text(ROOT), stored),
            ("layers/", b"", stored),
            ("layers/sub.usda", text(SUB), deflated),
            ("tex/a.png", PNG, stored),
            ("inner.usdz", inner, stored),
        ]),
        "texture_first.usdz": package([
            ("tex/a.png", PNG, stored),
            ("root.usda", text(INNER_ROOT), stored),
        ]),
    }
    plain = package([("root.usda", text(INNER_ROOT), stored)])
    fixtures["crc.usdz"] = corrupt_first_entry_data(plain)
    fixtures["huge_entry.usdz"] = state_huge_size(plain, 3 << 30)
    for name, data in fixtures.items():
        (out / name).write_bytes(data)

    if len(sys.argv) > 2:
        corpus = Path(sys.argv[2])
        corpus.mkdir(parents=True, exist_ok=True)
        for name, data in fixtures.items():
            (corpus / name).write_bytes(data)
        nested = package([("l.usda", text(STACK_NESTED), stored)])
        (corpus / "stack.usdz").write_bytes(package([
            ("root.usda", text(STACK_ROOT), deflated),
            ("a.usda", text(STACK_A), stored),
            ("inner.usdz", nested, stored),
        ]))


if __name__ == "__main__":
    main()
