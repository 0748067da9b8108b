#!/usr/bin/env python3
"""Writes the Atlas integrator's table of stratified point sequences.

Usage: tools/qmc_table_gen.py <output.zlib>

    tools/qmc_table_gen.py resources/atlas/qmc_4096_64.zlib

The table holds 64 dimension pairs of 4096 points each, every point a cell
(x, y) of a 64 x 64 grid. Pair d is the first 4096 points of the base-2
(0,2)-sequence (x the radical inverse of the point's index, y the second
Sobol dimension, whose direction numbers are those of the Pascal matrix),
Owen-scrambled with a seed of its own, of which the top 6 bits of each
coordinate are kept. A t = 0 sequence in base 2 makes every aligned run of
4^k points a (0, 2k, 2)-net: one point in each cell of the 2^k x 2^k grid,
for k = 1 to 6, so the 4096 points fill the 64 x 64 cells once each. Owen's
nested scrambling permutes elementary intervals among themselves, so the
scrambled points keep those properties while the pairs differ.

Output: one zlib stream whose content is 64 raw blocks, one per pair, in the
core file layer's block layout: '.', '1' (zlib), '.', the unpacked size
(unsigned 64-bit little-endian), '.', the packed size (the same), '.', then
the zlib stream of 4096 pairs of unsigned 16-bit little-endian numbers
(x, then y) in sequence order.

Deterministic: the same script writes the same bytes.
"""

import struct
import sys
import zlib

PAIRS = 64
POINTS = 4096
BITS = 6  # 64 x 64 cells
MASK64 = (1 << 64) - 1


def mix(z):
    """splitmix64's finaliser: a bijective 64-bit hash."""
    z = (z + 0x9E3779B97F4A7C15) & MASK64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return z ^ (z >> 31)


def radical_inverse(k):
    """The 32 bits of k reversed: x of the (0,2)-sequence in 32-bit fixed point."""
    r = 0
    for bit in range(32):
        if k & (1 << bit):
            r |= 1 << (31 - bit)
    return r


def sobol2(k):
    """The second Sobol dimension of k in 32-bit fixed point."""
    c = 1 << 31
    v = 0
    while k:
        if k & 1:
            v ^= c
        k >>= 1
        c ^= c >> 1
    return v


def owen_top_bits(value, seed):
    """Owen-scrambles the top BITS bits of a 32-bit value: bit i flips by a
    hash of the seed, i and the bits above it."""
    top = value >> (32 - BITS)
    out = 0
    for i in range(BITS):
        shift = BITS - 1 - i
        prefix = top >> (shift + 1)
        flip = mix(seed ^ mix((i << 32) | prefix)) & 1
        out |= (((top >> shift) & 1) ^ flip) << shift
    return out


def pair_points(d):
    seed_x = mix(0x51A7 + 2 * d)
    seed_y = mix(0x51A7 + 2 * d + 1)
    return [(owen_top_bits(radical_inverse(k), seed_x), owen_top_bits(sobol2(k), seed_y)) for k in range(POINTS)]


def check(points):
    for k in range(1, BITS + 1):
        run = 4 ** k
        shift = BITS - k
        for start in range(0, POINTS, run):
            cells = {(x >> shift, y >> shift) for x, y in points[start:start + run]}
            assert len(cells) == run, (k, start)


def block(points):
    raw = b"".join(struct.pack("<HH", x, y) for x, y in points)
    packed = zlib.compress(raw, 9)
    return b"." + b"1" + b"." + struct.pack("<Q", len(raw)) + b"." + struct.pack("<Q", len(packed)) + b"." + packed


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    seen = set()
    blocks = []
    for d in range(PAIRS):
        points = pair_points(d)
        check(points)
        key = tuple(points)
        assert key not in seen, d
        seen.add(key)
        blocks.append(block(points))
    data = b"".join(blocks)
    with open(sys.argv[1], "wb") as f:
        f.write(zlib.compress(data, 9))
    print(f"{len(data)} bytes in {PAIRS} blocks", file=sys.stderr)


if __name__ == "__main__":
    main()
