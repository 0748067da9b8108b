#!/usr/bin/env python3
"""The table of bench/compare-peers.sh from its measurements.

    bench/peer-figures.py MEASUREMENTS.tsv BASE_SPP_FILE

MEASUREMENTS.tsv has one line per render: scene, renderer, spp, wall (s),
processor (s), peak memory (MiB), relative RMS error against the
renderer's own reference, the same with both images clamped to [0, 1],
mean linear value and, in files written since 2027-01-02, the part of the
squared difference that the worst pixel holds. BASE_SPP_FILE names each
scene's measured sample count ("scene spp" lines); the renders at half and
twice that count give the error and processor-time curves. The runs of a
count are independent draws of its noise (compare-peers.sh): times are
their medians, errors pooled over them.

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
peer error outside our measured range gives only the bound our nearest
count sets (no extrapolation). Beside the figure stands its 5th to 95th
percentile over the runs drawn again with replacement: a few draws of
noise whose squared error a handful of pixels holds give a loose figure,
and the interval says how loose.
Our processor time there is read off the line, with and without the
start-up. Errors are each renderer's own, as measured: no factor for the
pixel filters, whose effect on the noise was not measured on the images.
"""

import math
import random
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
# Draws of the runs with replacement for the equal-noise figure's interval,
# from a fixed seed so that one measurement file gives one table.
RESAMPLINGS = 2000
RESAMPLING_SEED = 1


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


def pooled(errors):
    """The relative RMS error of a count over its runs: every run is an
    independent draw of the noise, measured over the same pixels against the
    same reference, so the root of the mean squared error is the error the
    renderer has there, not the luck of one draw."""
    return math.sqrt(sum(e * e for e in errors) / len(errors))


def medians(runs):
    """Medians of the times, memory, mean and worst pixel's part over a
    count's runs; its errors pooled over them."""
    return tuple((pooled if k in (ERROR, CLAMPED_ERROR) else statistics.median)([run[k] for run in runs])
                 for k in range(FIELDS))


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


def our_time(our_line, preview, samples):
    return our_line[0] + our_line[1] * (samples + preview)


def needed_samples(our_runs, peer_runs, which):
    """The samples we need for the peer's pooled error, from pooled errors."""
    ours = {s: {which: pooled([run[which] for run in runs])} for s, runs in our_runs.items()}
    return samples_for_error(ours, pooled([run[which] for run in peer_runs]), which)


def resampled_interval(our_runs, peer_runs, which, our_line, preview, cpu):
    """The 5th and 95th percentiles of the equal-noise figure when each
    count's runs are drawn again with replacement: how firm the figure
    is, given how few draws of a heavy-tailed noise it rests on. A
    resampling whose peer error lies past our measured counts stands at the
    bound our nearest count sets, and a percentile that lands on a bound is
    given as such ("below" or "above" it)."""
    rng = random.Random(RESAMPLING_SEED)
    counts = sorted(our_runs)
    low = our_time(our_line, preview, counts[0]) / cpu
    high = our_time(our_line, preview, counts[-1]) / cpu
    figures = []
    for _ in range(RESAMPLINGS):
        ours = {s: [rng.choice(runs) for _ in runs] for s, runs in our_runs.items()}
        peer = [rng.choice(peer_runs) for _ in peer_runs]
        needed = needed_samples(ours, peer, which)
        if needed is not None:
            figures.append(our_time(our_line, preview, needed) / cpu)
        elif pooled([run[which] for run in peer]) > pooled([run[which] for run in ours[counts[0]]]):
            figures.append(low)
        else:
            figures.append(high)
    figures.sort()

    def told(value):
        if value <= low:
            return "below %.2f" % low
        if value >= high:
            return "above %.2f" % high
        return "%.2f" % value
    return told(figures[int(0.05 * len(figures))]), told(figures[int(0.95 * len(figures)) - 1])


def equal_noise(our_runs, ours, our_line, our_preview, peer_runs, cpu, fit, spp, which):
    """The equal-noise cell: our whole process at the peer's error over the
    peer's, with its interval over resampled runs; past our measured counts,
    the bound our nearest count gives."""
    if not our_line:
        return ""
    counts = sorted(ours)
    error = pooled([run[which] for run in peer_runs])
    needed = samples_for_error(ours, error, which)
    if needed is None:
        if error > max(ours[s][which] for s in counts):
            low = counts[0]
            return "below %.2f: our %d-spp error is already below it" % (
                our_time(our_line, our_preview, low) / cpu, low)
        high = counts[-1]
        return "above %.2f: our %d-spp error is still above it" % (our_time(our_line, our_preview, high) / cpu, high)
    text = "%.2f" % (our_time(our_line, our_preview, needed) / cpu)
    text += " (%s to %s)" % resampled_interval(our_runs, peer_runs, which, our_line, our_preview, cpu)
    if fit and fit[1] > 0:
        text += ", a sample %.2f" % (our_line[1] * needed / (fit[1] * spp))
    return text + " (%.0f spp)" % needed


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
    print("| scene | renderer | spp | wall (s) | processor (s) | peak memory (MiB) | rel. RMS error, pooled "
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
                    ratios[k + 1] = equal_noise(rows[(scene, REFERENCE_RENDERER)], ours, our_line, our_preview,
                                                rows[(scene, renderer)][spp], cpu, fit, spp, which)
            worst_text = "%.2f" % worst if worst >= 0 else ""
            print("| %s | %s | %d (%d runs) | %.3f | %.3f | %.0f | %.4f | %.4f | %s | %.4f | %s | %s | %s | %s | %s |" %
                  ((scene, renderer, spp, runs, wall, cpu, mib, error, clamped, worst_text, mean, per_sample,
                    start_up) + tuple(ratios)))
    print()
    print("errors: pooled over each count's runs, independent draws of the noise; equal noise: our whole process "
          "at the peer's error over the peer's at the measured count (in brackets its 5th to 95th percentile "
          "over the runs drawn again with replacement), then the same without either start-up; errors as "
          "measured, no filter factor")


if __name__ == "__main__":
    main()
