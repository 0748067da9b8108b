#!/usr/bin/env bash
# Renders the Cornell box with Embree's own path tracer (its tutorial data)
# and with quelt-render (scenes/cornell-box.qsa), both at 512x512, 64 samples
# per pixel and a maximum path length of 8, on all cores, three times each;
# prints the median wall times, their ratio and camera paths per second per
# core. Installs nothing: scripts/install-deps brings embree-tools.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QUELT_BUILD_DIR:-build}
render="$build_dir/apps/quelt-render"
scene=scenes/cornell-box.qsa
models=$(dpkg -L embree-tools | grep '/models/cornell_box.ecs$' | head -n1)
runs=3
width=512
height=512
spp=64
cores=$(nproc)

[ -x "$render" ] || { echo "compare-embree: build $render first (scripts/run)" >&2; exit 1; }
[ -n "$models" ] || { echo "compare-embree: embree-tools' Cornell box not found (scripts/install-deps)" >&2; exit 1; }
command -v pathtracer >/dev/null || { echo "compare-embree: Embree's pathtracer is missing (scripts/install-deps)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall seconds of one command, its output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

embree_times=()
quelt_times=()
for _ in $(seq "$runs"); do
  embree_times+=("$(seconds pathtracer -c "$models" --size "$width" "$height" --spp "$spp" \
                   --max-path-length 8 --threads "$cores" -o "$out/embree.tga")")
  quelt_times+=("$(seconds "$render" "$scene" --output-dir "$out")")
done

embree=$(median "${embree_times[@]}")
quelt=$(median "${quelt_times[@]}")
paths=$(( width * height * spp ))
printf 'Embree pathtracer : %.3f s  (%s)\n' "$embree" "${embree_times[*]}"
printf 'quelt-render      : %.3f s  (%s)\n' "$quelt" "${quelt_times[*]}"
awk -v q="$quelt" -v e="$embree" -v p="$paths" -v c="$cores" 'BEGIN {
  printf "ratio quelt/embree: %.2f\n", q / e
  printf "paths/s/core      : embree %.3g, quelt %.3g (%d cores)\n", p / e / c, p / q / c, c
}' 
