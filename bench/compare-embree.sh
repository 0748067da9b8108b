#!/usr/bin/env bash
# Renders the Cornell box with Embree's own tutorial path tracer (its data,
# --max-path-length 8) and with quelt-render (scenes/cornell-box.qsa, whose
# 8 diffuse bounces gather light at the same 8 vertices of a path), both at
# 512x512 and 64 samples per pixel on all cores, interleaved, five times each
# (QUELT_COMPARE_RUNS), and prints the medians of
#   - wall time,
#   - processor time (user + system, over all threads),
#   - peak memory (the largest resident set),
#   - the relative RMS error of the image against the renderer's own
#     1024-spp render, sqrt(sum (a - r)^2 / sum r^2) over pixels and channels,
# and the time each renderer would need for the other's error (error falls
# as one over the square root of the samples). Our renders are written as
# 32-bit EXR for the error; Embree's as PFM.
#
# The two 1024-spp references are rendered once and kept in
# $build_dir/compare-embree/ (ours keyed by the scene text);
# QUELT_COMPARE_FRESH=1 renders them again. Installs nothing:
# scripts/install-deps brings embree-tools and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QUELT_BUILD_DIR:-build}
render="$build_dir/apps/quelt-render"
compare="$build_dir/tools/image_compare"
scene=scenes/cornell-box.qsa
models=$(dpkg -L embree-tools 2>/dev/null | grep '/models/cornell_box.ecs$' | head -n1 || true)
runs=${QUELT_COMPARE_RUNS:-5}
width=512
height=512
spp=64
reference_spp=1024
path_length=8
cores=$(nproc)
gnu_time=/usr/bin/time

[ -x "$render" ] || { echo "compare-embree: build $render first (scripts/run)" >&2; exit 1; }
[ -x "$compare" ] || { echo "compare-embree: build $compare first (cmake --build $build_dir)" >&2; exit 1; }
[ -n "$models" ] || { echo "compare-embree: embree-tools' Cornell box not found (scripts/install-deps)" >&2; exit 1; }
command -v pathtracer >/dev/null || { echo "compare-embree: Embree's pathtracer is missing (scripts/install-deps)" >&2; exit 1; }
[ -x "$gnu_time" ] || { echo "compare-embree: GNU time is missing (scripts/install-deps)" >&2; exit 1; }
grep -q '^beautyPass ' "$scene" || { echo "compare-embree: $scene has no beauty pass" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cache="$build_dir/compare-embree"
mkdir -p "$cache"

# The scene with its beauty pass writing 32-bit EXR at `spp` samples per
# pixel under the output name `name`.
scene_variant() { # name spp file
  sed -e "s/^\(  \.outputName = \)\"[^\"]*\";/\1\"$1\";/" \
      -e "s/^\(  \.samplesLimit = \)[0-9.]*;/\1$(awk -v s="$2" 'BEGIN { printf "%g", s / 1000 }');/" \
      -e "/^beautyPass /a\\
  .outputExt = \".exr\";\\
  .outputDepth = 32;" "$scene" > "$3"
}

# The command lines of one render each: Embree's at `spp` into `image`,
# ours of `scene` into `folder`.
embree_command() { # spp image
  command=(pathtracer -c "$models" --size "$width" "$height" --spp "$1" --max-path-length "$path_length"
           --threads "$cores" -o "$2")
}
quelt_command() { # scene folder
  command=("$render" "$1" --output-dir "$2")
}

# Runs a command under GNU time; prints "wall processor peak-MiB".
measure() {
  local stats="$out/stats"
  "$gnu_time" -o "$stats" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || {
    echo "compare-embree: failed: $*" >&2; exit 1; }
  awk '{ printf "%.3f %.3f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$stats"
}

error_of() { "$compare" "$1" "$2" | awk '$1 == "error" { print $2 }'; }
mean_of() { "$compare" "$1" | awk '$1 == "mean" { print $2 }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

key=$(sha256sum "$scene" | cut -c1-16)
quelt_reference="$cache/quelt-$key-${reference_spp}spp.exr"
embree_reference="$cache/embree-${width}x${height}-${reference_spp}spp-L$path_length.pfm"
if [ "${QUELT_COMPARE_FRESH:-0}" = 1 ]; then
  rm -f "$quelt_reference" "$embree_reference"
fi
if [ ! -f "$embree_reference" ]; then
  echo "compare-embree: rendering Embree's ${reference_spp}-spp reference (kept in $cache)" >&2
  embree_command "$reference_spp" "$out/reference.pfm"
  "${command[@]}" >/dev/null 2>&1
  mv "$out/reference.pfm" "$embree_reference"
fi
if [ ! -f "$quelt_reference" ]; then
  echo "compare-embree: rendering our ${reference_spp}-spp reference (kept in $cache)" >&2
  scene_variant reference "$reference_spp" "$out/reference.qsa"
  quelt_command "$out/reference.qsa" "$out"
  "${command[@]}" >/dev/null 2>&1
  mv "$out/reference.exr" "$quelt_reference"
fi

scene_variant compare "$spp" "$out/compare.qsa"
echo "load before: $(uptime | sed 's/.*load average: //')"
declare -a ew ep em ee qw qp qm qe
for run in $(seq "$runs"); do
  embree_command "$spp" "$out/embree.pfm"
  measure "${command[@]}" > "$out/measured"
  read -r w p m < "$out/measured"
  ew+=("$w"); ep+=("$p"); em+=("$m"); ee+=("$(error_of "$out/embree.pfm" "$embree_reference")")
  quelt_command "$out/compare.qsa" "$out"
  measure "${command[@]}" > "$out/measured"
  read -r w p m < "$out/measured"
  qw+=("$w"); qp+=("$p"); qm+=("$m"); qe+=("$(error_of "$out/compare.exr" "$quelt_reference")")
  echo "run $run: embree ${ew[-1]} s wall, ${ep[-1]} s processor, ${em[-1]} MiB, error ${ee[-1]};" \
       "quelt ${qw[-1]} s, ${qp[-1]} s, ${qm[-1]} MiB, error ${qe[-1]}"
done
echo "load after: $(uptime | sed 's/.*load average: //')"

awk -v ew="$(median "${ew[@]}")" -v ep="$(median "${ep[@]}")" -v em="$(median "${em[@]}")" \
    -v ee="$(median "${ee[@]}")" -v qw="$(median "${qw[@]}")" -v qp="$(median "${qp[@]}")" \
    -v qm="$(median "${qm[@]}")" -v qe="$(median "${qe[@]}")" \
    -v emean="$(mean_of "$out/embree.pfm")" -v qmean="$(mean_of "$out/compare.exr")" \
    -v paths=$((width * height * spp)) -v cores="$cores" -v runs="$runs" 'BEGIN {
  printf "medians of %d interleaved runs, %dx%d, %d spp, %d threads\n", runs, 512, 512, paths / (512 * 512), cores
  printf "%-22s %12s %12s %8s\n", "", "Embree", "quelt", "ratio"
  printf "%-22s %12.3f %12.3f %8.2f\n", "wall (s)", ew, qw, qw / ew
  printf "%-22s %12.3f %12.3f %8.2f\n", "processor (s)", ep, qp, qp / ep
  printf "%-22s %12.1f %12.1f %8.2f\n", "peak memory (MiB)", em, qm, qm / em
  printf "%-22s %12.4f %12.4f %8.2f\n", "relative RMS error", ee, qe, qe / ee
  # Wall time to the other renderer'"'"'s error: t (e / e_other)^2.
  te = ew * (ee / qe) ^ 2
  tq = qw * (qe / ee) ^ 2
  printf "%-22s %12.3f %12.3f\n", "wall at other'"'"'s error", te, tq
  printf "equal noise: quelt %.3f s against Embree %.3f s at quelt'"'"'s error, ratio %.2f\n", qw, te, qw / te
  printf "mean linear value      %12.4f %12.4f\n", emean, qmean
  printf "paths/s/core           %12.3g %12.3g\n", paths / ew / cores, paths / qw / cores
}'
