#!/usr/bin/env python3
"""The table of bench/compare-peers.sh from its measurements.

    bench/peer-figures.py MEASUREMENTS.tsv BASE_SPP_FILE

MEASUREMENTS.tsv has one line per render: scene, renderer, spp, wall (s),
processor (s), peak memory (MiB), relative RMS error against the
renderer's own reference, the same with both images clamped to [0, 1],
mean linear value and, in files written since 2027-01-02, the part of the
squared difference that the worst pixel holds. BASE_SPP_FILE names each
scene's measured sample count ("scene spp" lines); the renders at half and
twice that count give the error and processor-time curves.

Processor time is split along a least-squares line through the medians of
the counts: its slope is what a sample costs, its value at 0 samples the
start-up (reading, importing, building, writing). The firm equal-samples
figure is the ratio of the two slopes, start-up apart; the ratio of whole
processes at the measured count stands beside it.

Our path tracer opens every render with its preview phase, which traces one
sample a pixel for the images it delivers while the render starts and then
drops them: a render of N samples traces N + 1. Our line is fitted against
the samples traced, so that its value at 0 is the start-up alone; the
preview's sample (one slope) is shown beside it, and stays in every whole
process's figure.

Equal noise: the samples we need for the peer's error at the measured
count come from interpolating log error against log samples between our
measured counts, for the unclamped and the clamped error side by side; a
peer error outside our measured range gives no figure (no extrapolation).
Our processor time there is read off the line, with and without the
start-up. Errors are each renderer's own, as measured: no factor for the
pixel filters, whose effect on the noise was not measured on the images.
"""

import math
import statistics
import sys
from collections import defaultdict

REFERENCE_RENDERER = "quelt"
# Samples a pixel that a render traces beyond those its image holds.
PREVIEW_SAMPLES = {"quelt": 1}
# wall, processor, memory, error, clamped error, mean, the worst pixel's part
# of the squared error (-1 where a file predates it)
FIELDS = 7
ERROR, CLAMPED_ERROR = 3, 4


def read(path):
    rows = defaultdict(lambda: defaultdict(list))
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 9:
                parts.append("-1")
            if len(parts) != 10:
                continue
            scene, renderer, spp = parts[0], parts[1], int(parts[2])
            rows[(scene, renderer)][spp].append(tuple(float(v) for v in parts[3:]))
    return rows


def medians(runs):
    return tuple(statistics.median(run[k] for run in runs) for k in range(FIELDS))


def line(curve, preview=0):
    """Least-squares (start-up, a sample) of processor time against the
    samples traced: the image's and `preview` more."""
    points = sorted((spp + preview, m[1]) for spp, m in curve.items())
    if len(points) < 2:
        return None
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx <= 0:
        return None
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx
    return my - slope * mx, slope


def samples_for_error(curve, error, which):
    """The sample count at which `curve` ({spp: medians}) reaches `error`
    (of the kind `which`), interpolated in log-log between measured counts;
    None outside them."""
    points = sorted(curve.items())
    for (s0, m0), (s1, m1) in zip(points, points[1:]):
        e0, e1 = m0[which], m1[which]
        lo, hi = min(e0, e1), max(e0, e1)
        if not (lo <= error <= hi) or e0 <= 0 or e1 <= 0:
            continue
        if e0 == e1:
            return float(s0)
        t = (math.log(error) - math.log(e0)) / (math.log(e1) - math.log(e0))
        return math.exp(math.log(s0) + t * (math.log(s1) - math.log(s0)))
    return None


def main():
    rows = read(sys.argv[1])
    base = {}
    with open(sys.argv[2]) as f:
        for line_text in f:
            scene, spp = line_text.split()
            base[scene] = int(spp)
    scenes = []
    for scene, _ in rows:
        if scene not in scenes:
            scenes.append(scene)
    print("| scene | renderer | spp | wall (s) | processor (s) | peak memory (MiB) | rel. RMS error "
          "| clamped | worst pixel's part | mean | processor a sample (s) | start-up (s) "
          "| ours / peer, equal samples: a sample (whole process) "
          "| at the peer's error | the same, clamped |")
    print("|" + " --- |" * 15)
    for scene in scenes:
        spp = base[scene]
        ours = {s: medians(r) for s, r in rows[(scene, REFERENCE_RENDERER)].items()}
        our_preview = PREVIEW_SAMPLES.get(REFERENCE_RENDERER, 0)
        our_line = line(ours, our_preview)
        measured = "%d-%d spp" % (min(ours), max(ours)) if ours else "none"
        renderers = [r for (s, r) in rows if s == scene]
        renderers.sort(key=lambda r: (r != REFERENCE_RENDERER, r))
        for renderer in renderers:
            curve = {s: medians(r) for s, r in rows[(scene, renderer)].items()}
            if spp not in curve:
                continue
            wall, cpu, mib, error, clamped, mean, worst = curve[spp]
            runs = len(rows[(scene, renderer)][spp])
            preview = PREVIEW_SAMPLES.get(renderer, 0)
            fit = line(curve, preview)
            per_sample = "%.3f" % fit[1] if fit else ""
            start_up = "%.2f" % fit[0] if fit else ""
            if fit and preview:
                start_up += ", and %.2f the preview's sample" % (fit[1] * preview)
            ratios = ["", "", ""]
            if renderer != REFERENCE_RENDERER and spp in ours:
                whole = ours[spp][1] / cpu
                if fit and our_line and fit[1] > 0:
                    ratios[0] = "%.2f (%.2f)" % (our_line[1] / fit[1], whole)
                else:
                    ratios[0] = "(%.2f)" % whole
                for k, which in enumerate((ERROR, CLAMPED_ERROR)):
                    needed = samples_for_error(ours, curve[spp][which], which)
                    if needed is None or not our_line:
                        ratios[k + 1] = "outside our %s" % measured
                        continue
                    ours_whole = our_line[0] + our_line[1] * (needed + our_preview)
                    if fit and fit[1] > 0:
                        ratios[k + 1] = "%.2f, a sample %.2f (%.0f spp)" % (
                            ours_whole / cpu, our_line[1] * needed / (fit[1] * spp), needed)
                    else:
                        ratios[k + 1] = "%.2f (%.0f spp)" % (ours_whole / cpu, needed)
            worst_text = "%.2f" % worst if worst >= 0 else ""
            print("| %s | %s | %d (%d runs) | %.3f | %.3f | %.0f | %.4f | %.4f | %s | %.4f | %s | %s | %s | %s | %s |" %
                  ((scene, renderer, spp, runs, wall, cpu, mib, error, clamped, worst_text, mean, per_sample,
                    start_up) + tuple(ratios)))
    print()
    print("equal noise: our whole process at the peer's error over the peer's at the measured count, then "
          "the same without either start-up; errors as measured, no filter factor")


if __name__ == "__main__":
    main()
