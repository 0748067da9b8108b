#!/usr/bin/env python3
"""The table of bench/compare-peers.sh from its measurements.

    bench/peer-figures.py MEASUREMENTS.tsv BASE_SPP_FILE

MEASUREMENTS.tsv has one line per render: scene, renderer, spp, wall (s),
processor (s), peak memory (MiB), relative RMS error against the
renderer's own reference, the same with both images clamped to [0, 1],
mean linear value. BASE_SPP_FILE names each
scene's measured sample count ("scene spp" lines): its runs give the
medians and the ratio of our processor time to the peer's at equal
samples; the renders at half and twice that count give the error and
processor-time curves for the equal-noise figures.

Equal noise: the samples a renderer needs for another's error come from
interpolating log error against log samples between the measured counts
(extrapolated along the nearest segment outside them); its processor time
at those samples is interpolated linearly in samples. Our pixel filter
averages more than the peers' one-pixel box (with independent sub-pixel
noise its variance is OUR_FILTER_VARIANCE of the box's), so our errors are
scaled up by 1 / sqrt(OUR_FILTER_VARIANCE) before they are compared: the
ratios are those of equal noise under one filter. The error columns show
each renderer's own errors.
"""

import math
import statistics
import sys
from collections import defaultdict

REFERENCE_RENDERER = "quelt"
# wall, processor, memory, error, clamped error, mean
FIELDS = 6
ERROR, CLAMPED_ERROR = 3, 4
# The variance our sensor's Gaussian (sharpness 100, sigma 0.30 pixels over
# a 2 x 2 window of sub-pixels) leaves of a one-pixel box filter's.
OUR_FILTER_VARIANCE = 0.69


def read(path):
    rows = defaultdict(lambda: defaultdict(list))
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 9:
                continue
            scene, renderer, spp = parts[0], parts[1], int(parts[2])
            rows[(scene, renderer)][spp].append(tuple(float(v) for v in parts[3:]))
    return rows


def medians(runs):
    return tuple(statistics.median(run[k] for run in runs) for k in range(FIELDS))


def interpolate(xs, ys, x):
    """Piecewise linear through (xs, ys), extended along the end segments."""
    if len(xs) == 1:
        return ys[0]
    for i in range(len(xs) - 1):
        if x <= xs[i + 1] or i == len(xs) - 2:
            t = (x - xs[i]) / (xs[i + 1] - xs[i])
            return ys[i] + t * (ys[i + 1] - ys[i])
    return ys[-1]


def samples_for_error(curve, error, which):
    """The sample count at which `curve` ({spp: medians}) reaches `error`
    (of the kind `which`)."""
    points = sorted(curve.items(), key=lambda item: -item[1][which])  # falling error
    log_errors = [math.log(m[which]) for _, m in points]
    log_spp = [math.log(s) for s, _ in points]
    return math.exp(interpolate(log_errors, log_spp, math.log(error)))


def processor_at(curve, spp):
    points = sorted(curve.items())
    return interpolate([s for s, _ in points], [m[1] for _, m in points], spp)


def main():
    rows = read(sys.argv[1])
    base = {}
    with open(sys.argv[2]) as f:
        for line in f:
            scene, spp = line.split()
            base[scene] = int(spp)
    scenes = []
    for scene, _ in rows:
        if scene not in scenes:
            scenes.append(scene)
    header = ("| scene | renderer | spp | wall (s) | processor (s) | peak memory (MiB) | rel. RMS error "
              "| clamped | mean | our processor time / the peer's, equal samples "
              "| the same at the peer's error | the same, clamped |")
    print(header)
    print("|" + " --- |" * 12)
    footnote = ("our errors scaled by 1/sqrt(%.2f) for the ratios: equal noise under a one-pixel box" %
                OUR_FILTER_VARIANCE)
    for scene in scenes:
        spp = base[scene]
        ours = {s: medians(r) for s, r in rows[(scene, REFERENCE_RENDERER)].items()}
        box = 1.0 / math.sqrt(OUR_FILTER_VARIANCE)
        ours_as_box = {s: tuple(v * box if k in (ERROR, CLAMPED_ERROR) else v for k, v in enumerate(m))
                       for s, m in ours.items()}
        renderers = [r for (s, r) in rows if s == scene]
        renderers.sort(key=lambda r: (r != REFERENCE_RENDERER, r))
        for renderer in renderers:
            curve = {s: medians(r) for s, r in rows[(scene, renderer)].items()}
            if spp not in curve:
                continue
            wall, cpu, mib, error, clamped, mean = curve[spp]
            runs = len(rows[(scene, renderer)][spp])
            ratios = ["", "", ""]
            if renderer != REFERENCE_RENDERER and spp in ours:
                ratios[0] = "%.2f" % (ours[spp][1] / cpu)
                # Our processor time for the peer's error at the measured count.
                for k, which in enumerate((ERROR, CLAMPED_ERROR)):
                    needed = samples_for_error(ours_as_box, curve[spp][which], which)
                    ratios[k + 1] = "%.2f (%.0f spp)" % (processor_at(ours, needed) / cpu, needed)
            print("| %s | %s | %d (%d runs) | %.3f | %.3f | %.0f | %.4f | %.4f | %.4f | %s | %s | %s |" %
                  ((scene, renderer, spp, runs, wall, cpu, mib, error, clamped, mean) + tuple(ratios)))


    print()
    print(footnote)


if __name__ == "__main__":
    main()
