#!/usr/bin/env python3
"""Writes the stand-in luminaire spectra of the spd node's built-in fixtures.

Usage: tools/spd_standin_gen.py <colord-data's illuminant folder> <output.cpp>

    tools/spd_standin_gen.py /usr/share/colord/illuminant nodes/spectral/spddata_tables.cpp

STAND-INS, NOT MEASUREMENTS. The 70 fixtures' measured tables are not at
hand: only seven rows of each of seven fixtures are known (their values at
380, 560 and 780 nm and their peak). Every table here is the shape of its
lamp family, resampled to the common grid of 101 rows at 380 + 4i nm:

  tungsten ("_TU_")            Planck's law at 3200 K, or 3400 K when the
                               name says so
  HMI                          CIE D55
  fluorescent (Kino Flo KF55,  CIE F11; F12 for the Kino Flo KF32
  Bron Kobold Lumax)
  LED (L5-C, L7-C, LoCaster)   a blue peak at 444 nm over a broad phosphor
                               band; at 3200 K the band is wider and redder

The CIE illuminants come from colord-data's 5-nm tables, interpolated
linearly onto the 4-nm grid. Each shape is scaled so that its value at
560 nm is that of its product line's known fixture. The seven known
fixtures carry their known rows exactly: their shape is multiplied by a
correction that is piecewise linear in wavelength through the known rows.
For the smooth shapes (tungsten, LED) the correction runs between the known
rows across the whole range; for the line spectra (HMI, fluorescent) it
falls back to 1 within 16 nm of each known row, so that the lines of the
shape stay as they are elsewhere.

What the stand-in does not reproduce: F11 and F12 have their mercury and
phosphor lines well above their value at 560 nm, so the fluorescent tables
reach several times the known fluorescent peak (4.19 at 436 nm) at their
green and red lines, and 436 nm is not their maximum.

Standard library only; the output is committed, and the regeneration test
runs this script and compares its output with the table in the tree.
"""

import math
import os
import sys

FIRST_NM = 380
STEP_NM = 4
ROWS = 101
WAVELENGTHS = [FIRST_NM + STEP_NM * i for i in range(ROWS)]
SCALE_NM = 560
LINE_REACH_NM = 16
SIGNIFICANT_DIGITS = 10

# Second radiation constant hc/k in m K, from the exact SI values.
C2 = 0.014387768775039337

FIXTURES = (
    "Arri_1000Plus_TU_L1_Flood", "Arri_1000Plus_TU_L1_Spot", "Arri_1000Plus_TU_L2_Flood",
    "Arri_1000Plus_TU_L2_Spot",
    "Arri_2000Plus_TU_L1_Flood", "Arri_2000Plus_TU_L1_Spot", "Arri_2000Plus_TU_L2_Flood",
    "Arri_2000Plus_TU_L2_Spot",
    "Arri_650Plus_TU_L1_Flood", "Arri_650Plus_TU_L1_Spot", "Arri_650Plus_TU_L2_Flood", "Arri_650Plus_TU_L2_Spot",
    "Arri_650Plus_TU_L3_Flood", "Arri_650Plus_TU_L3_Spot", "Arri_650Plus_TU_L4_Flood", "Arri_650Plus_TU_L4_Spot",
    "Arri_Compact125W_HMI_Flood", "Arri_Compact125W_HMI_Spot", "Arri_D5_1_1200W_HMI_Flood",
    "Arri_D5_1_1200W_HMI_Spot",
    "Arri_Daylight_Compact_1200W_HMI_Flood", "Arri_Daylight_Compact_1200W_HMI_Spot",
    "Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Max", "Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Min",
    "Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Max", "Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Min",
    "Arri_L5_C_LED_3200K_100PC_Spot", "Arri_L5_C_LED_6500K_100PC_Spot", "Arri_L7_C_LED_3200K_100PC_Spot",
    "Arri_L7_C_LED_6500K_100PC_Spot",
    "Arri_LoCaster_3200K_100PC_Power", "Arri_LoCaster_3200K_50PC_Power", "Arri_LoCaster_6500K_100PC_Power",
    "Arri_LoCaster_6500K_50PC_Power",
    "Arri_M40_2500W_HMI_18Degrees_EVG_Max", "Arri_M40_2500W_HMI_18Degrees_EVG_Min",
    "Arri_M40_2500W_HMI_52Degrees_EVG_Max", "Arri_M40_2500W_HMI_52Degrees_EVG_Min",
    "Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_Eggcrate", "Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_no_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_Eggcrate", "Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_no_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_Eggcrate", "Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_no_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_Eggcrate", "Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_Eggcrate", "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate", "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_Eggcrate", "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_Eggcrate", "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_no_Eggcrate",
    "Dedolight_Aspheric2_TU_L1_3200K_Flood", "Dedolight_Aspheric2_TU_L1_3200K_Spot",
    "Dedolight_Aspheric2_TU_L1_3400K_Flood", "Dedolight_Aspheric2_TU_L1_3400K_Spot",
    "Dedolight_Aspheric2_TU_L2_3200K_Flood", "Dedolight_Aspheric2_TU_L2_3200K_Spot",
    "Dedolight_Aspheric2_TU_L2_3400K_Flood", "Dedolight_Aspheric2_TU_L2_3400K_Spot",
    "Dedolight_Aspheric2_TU_L3_3200K_Flood", "Dedolight_Aspheric2_TU_L3_3200K_Spot",
    "Dedolight_Aspheric2_TU_L3_3400K_Flood", "Dedolight_Aspheric2_TU_L3_3400K_Spot",
    "Kobold_Dlf_575_HMI_Flood_EVG_Max", "Kobold_Dlf_575_HMI_Flood_EVG_Min", "Kobold_Dlf_575_HMI_Spot_EVG_Max",
    "Kobold_Dlf_575_HMI_Spot_EVG_Min",
)

# The known rows, as text so that they are written exactly as measured:
# the values at 380, 560 and 780 nm, then the peak's wavelength and value.
KNOWN = {
    "Arri_1000Plus_TU_L1_Flood": ("0.0022571058", "0.0161199885", "0.0299421617", 776, "0.0300239009"),
    "Arri_Compact125W_HMI_Spot": ("0.0336644892", "0.0285417012", "0.0176247025", 548, "0.0513822219"),
    "Arri_L7_C_LED_6500K_100PC_Spot": ("0.0001812711", "0.0321994923", "0.00134294", 444, "0.0792820773"),
    "Arri_LoCaster_3200K_50PC_Power": ("2.33846520501e-06", "0.0002661665", "1.44261903605e-05", 608,
                                       "0.0003905223"),
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate": ("0.0111627711", "1.3243551802", "0.1324392475",
                                                                436, "4.1944019052"),
    "Dedolight_Aspheric2_TU_L2_3200K_Flood": ("0.0005332839", "0.0029695515", "0.0048176008", 780,
                                              "0.0048176008"),
    "Kobold_Dlf_575_HMI_Spot_EVG_Min": ("0.0562941018", "0.0540814633", "0.0364626338", 424, "0.0780732892"),
}

# Each product line and the known fixture it is scaled to, by name prefix.
PRODUCT_LINES = (
    (("Arri_650Plus", "Arri_1000Plus", "Arri_2000Plus"), "Arri_1000Plus_TU_L1_Flood"),
    (("Dedolight_Aspheric2",), "Dedolight_Aspheric2_TU_L2_3200K_Flood"),
    (("Arri_Compact125W", "Arri_D5_1", "Arri_Daylight_Compact", "Arri_M40"), "Arri_Compact125W_HMI_Spot"),
    (("Kobold_Dlf",), "Kobold_Dlf_575_HMI_Spot_EVG_Min"),
    (("Arri_L5_C", "Arri_L7_C"), "Arri_L7_C_LED_6500K_100PC_Spot"),
    (("Arri_LoCaster",), "Arri_LoCaster_3200K_50PC_Power"),
    (("CMT_Kinoflo", "Bron_Kobold_Lumax"), "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate"),
)

# The LED shape: a blue die peak (a hyperbolic secant, whose tails fall off
# more slowly than a Gaussian's, as a die's do) over a phosphor band that
# falls off faster on its blue side than on its red side.
LED_BLUE_NM = 444.0
LED_SHAPES = {
    # blue peak height and width (nm), band centre, blue-side and red-side widths (nm)
    6500: (2.4, 8.0, 560.0, 50.0, 84.0),
    3200: (0.6, 12.0, 608.0, 60.0, 76.0),
}


def read_illuminant(folder, name):
    """The 5-nm values of a colord-data illuminant file (380 to 780 nm)."""
    path = os.path.join(folder, "CIE-%s.sp" % name)
    with open(path, encoding="ascii") as f:
        lines = [line.strip() for line in f]
    try:
        start = float(next(l.split()[1] for l in lines if l.startswith("SPECTRAL_START_NM")))
        end = float(next(l.split()[1] for l in lines if l.startswith("SPECTRAL_END_NM")))
        values = [float(v) for v in lines[lines.index("BEGIN_DATA") + 1].split()]
    except (StopIteration, ValueError, IndexError):
        sys.exit("%s: not an illuminant table" % path)
    step = (end - start) / (len(values) - 1)
    if start > FIRST_NM or end < WAVELENGTHS[-1] or step <= 0:
        sys.exit("%s: does not cover %d to %d nm" % (path, FIRST_NM, WAVELENGTHS[-1]))
    return start, step, values


def resample(table):
    start, step, values = table
    out = []
    for w in WAVELENGTHS:
        x = (w - start) / step
        i = min(int(x), len(values) - 2)
        t = x - i
        out.append(values[i] * (1.0 - t) + values[i + 1] * t)
    return out


def planck(kelvin):
    # Only the shape matters: the constants before the exponential cancel in
    # the scaling.
    return [1.0 / ((w * 1e-9) ** 5 * (math.exp(C2 / (w * 1e-9 * kelvin)) - 1.0)) for w in WAVELENGTHS]


def led(kelvin):
    blue, width, centre, blue_side, red_side = LED_SHAPES[kelvin]
    out = []
    for w in WAVELENGTHS:
        side = blue_side if w < centre else red_side
        out.append(blue / math.cosh((w - LED_BLUE_NM) / width) + math.exp(-0.5 * ((w - centre) / side) ** 2))
    return out


def family(name):
    """The fixture's shape, and whether it is a line spectrum."""
    if "_TU_" in name:
        return ("planck", 3400 if "3400K" in name else 3200), False
    if "_HMI_" in name:
        return ("cie", "D55"), True
    if "KF32" in name:
        return ("cie", "F12"), True
    if "KF55" in name or "Lumax" in name:
        return ("cie", "F11"), True
    if "_LED_" in name or "LoCaster" in name:
        return ("led", 3200 if "3200K" in name else 6500), False
    sys.exit("no lamp family for %s" % name)


def known_fixture(name):
    for prefixes, known in PRODUCT_LINES:
        if name.startswith(prefixes):
            return known
    sys.exit("no product line for %s" % name)


def interpolate(points, w):
    """Piecewise linear through (wavelength, factor) points, held at the ends."""
    if w <= points[0][0]:
        return points[0][1]
    for (a, fa), (b, fb) in zip(points, points[1:]):
        if w <= b:
            return fa + (fb - fa) * (w - a) / (b - a)
    return points[-1][1]


def correction(shape, rows, lines):
    """The factors that take the shape through the known rows."""
    knots = sorted((w, float(v) / shape[WAVELENGTHS.index(w)]) for w, v in rows.items())
    if lines:
        # Back to 1 within reach of each known row, where no other known row
        # comes first.
        anchors = []
        for i, (w, _) in enumerate(knots):
            if i == 0 or knots[i - 1][0] < w - LINE_REACH_NM:
                anchors.append((w - LINE_REACH_NM, 1.0))
            if i + 1 == len(knots) or knots[i + 1][0] > w + LINE_REACH_NM:
                anchors.append((w + LINE_REACH_NM, 1.0))
        knots = sorted(knots + anchors)
    return [interpolate(knots, w) for w in WAVELENGTHS]


def rounded(value):
    return float("%.*g" % (SIGNIFICANT_DIGITS, value))


def tables(folder):
    illuminants = {name: resample(read_illuminant(folder, name)) for name in ("D55", "F11", "F12")}
    out = []
    for name in FIXTURES:
        (kind, which), lines = family(name)
        shape = planck(which) if kind == "planck" else led(which) if kind == "led" else illuminants[which]
        at560 = float(KNOWN[known_fixture(name)][1]) / shape[WAVELENGTHS.index(SCALE_NM)]
        values = [v * at560 for v in shape]
        known = KNOWN.get(name)
        if known:
            rows = {FIRST_NM: known[0], SCALE_NM: known[1], WAVELENGTHS[-1]: known[2], known[3]: known[4]}
            factors = correction(values, rows, lines)
            values = [rounded(v * f) for v, f in zip(values, factors)]
            for w, text in rows.items():
                values[WAVELENGTHS.index(w)] = float(text)
            peak = values[WAVELENGTHS.index(known[3])]
            # The fluorescent shapes' own lines stand higher (see the header).
            if which not in ("F11", "F12") and max(values) != peak:
                sys.exit("%s: the stand-in's maximum is not at the known peak" % name)
        else:
            values = [rounded(v) for v in values]
        if min(values) < 0.0 or not all(math.isfinite(v) for v in values):
            sys.exit("%s: negative or non-finite values" % name)
        out.append((name, values))
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lines = [
        "// Generated by tools/spd_standin_gen.py from the CIE illuminants D55, F11",
        "// and F12 of colord-data and Planck's law; do not edit, regenerate.",
        "//",
        "// STAND-INS, NOT MEASUREMENTS: each fixture's table is the shape of its lamp",
        "// family scaled to one known row at 560 nm; only the seven fixtures whose",
        "// rows at 380, 560 and 780 nm and at their peak are known carry those rows",
        "// exactly (the generator's header says how). Measured tables replace these",
        "// without a change to the code.",
        "",
        '#include "nodes/spectral/spddata_tables.h"',
        "",
        "namespace tq::spddata {",
        "",
        "FixtureTable const fixtureTables[fixtureCount] = {",
    ]
    per_line = 6
    for name, values in tables(sys.argv[1]):
        lines.append('    {"%s",' % name)
        lines.append("     {")
        for i in range(0, ROWS, per_line):
            chunk = ", ".join(repr(v) for v in values[i:i + per_line])
            lines.append("         %s%s" % (chunk, "," if i + per_line < ROWS else ""))
        lines.append("     }},")
    lines += ["};", "", "} // namespace tq::spddata"]
    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
