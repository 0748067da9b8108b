#!/usr/bin/env bash
# Counts the instructions a path costs, with callgrind on one path thread:
# the scene is rendered twice, at 1 and at 5 samples a pixel, and
# (I(5 spp) - I(1 spp)) / 4 / pixels is what one more path costs, with the
# start-up (reading, importing, building) and the image writing cancelled
# out. Instruction counts do not move with the machine's load, so this is
# the figure to compare before and after a change on a shared machine.
#
#   bench/count-instructions.sh [atrium|atrium-matched|cornell|SCENE.qsa ...]
#
# atrium   bench/make-atrium.py's textured, glossy hall (generated into
#          $build_dir/compare-peers/ as bench/compare-peers.sh does), its
#          OBJ read whole by our importer: plastics with their subsurface part
# atrium-matched
#          the same hall as bench/compare-peers.sh compares it with the peers:
#          the plastics without their subsurface part (translucence 0)
# cornell  scenes/cornell-box.qsa
# The settings are compare-peers' (no adaptive stop, no glossy clamp, all
# caustics, light gathered at eight vertices) but for its "causticSharpness"
# 100: the counts keep the default, so that they compare with earlier ones.
#
#   QUELT_COUNT_SIZE=WxH    image size (128x128)
#   QUELT_COUNT_QUICK=1     the atrium's --quick form (a tenth of its triangles)
#   QUELT_COUNT_KEEP=DIR    keep the callgrind files in DIR (for callgrind_annotate)
#   QUELT_COUNT_ISA=...     QUELT_PATH_ISA for the runs (valgrind runs at most x86-64-v3)
#   QUELT_COUNT_CACHE=1     simulate the caches too and print the first-level data
#                           misses (reads, writes) a path: the figure for a change
#                           that moves data rather than instructions (the runs take
#                           about twice as long)
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

build_dir=${QUELT_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$here/$build_dir" ;; esac
render="$build_dir/apps/quelt-render"
size=${QUELT_COUNT_SIZE:-128x128}
quick=${QUELT_COUNT_QUICK:-0}
keep=${QUELT_COUNT_KEEP:-}
cache=${QUELT_COUNT_CACHE:-0}
cache_options=()
[ "$cache" = 1 ] && cache_options=(--cache-sim=yes)
low_spp=1
high_spp=5
path_vertices=8

fail() { echo "count-instructions: $*" >&2; exit 1; }
[ -x "$render" ] || fail "build $render first (cmake --build $build_dir --target quelt-render)"
command -v valgrind >/dev/null || fail "valgrind is missing (apt-get install valgrind)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[ -z "$keep" ] || mkdir -p "$keep"

scene_file() {
  case "$1" in
  atrium|atrium-matched)
    local flags=
    [ "$quick" = 1 ] && flags=--quick
    local key
    key=$(sha256sum < bench/make-atrium.py | cut -c1-12)
    local folder="$build_dir/compare-peers/atrium-$key${flags:+-quick}"
    if [ ! -f "$folder/atrium.json" ]; then # written last
      echo "count-instructions: generating the atrium into $folder" >&2
      python3 bench/make-atrium.py "$folder" $flags >&2
    fi
    echo "$folder/$1.qsa" ;;
  cornell) echo "$here/scenes/cornell-box.qsa" ;;
  *) [ -f "$1" ] || fail "no scene $1"; echo "$1" ;;
  esac
}

# Prints the instructions of one render of scene $1 at $2 spp.
count() {
  local name=$3
  local file="$out/$name.callgrind"
  local options=(--spp "$2" --noise 0 --size "$size" --threads 1
                 --set beauty.clampGlossyInd=0 --set beauty.caustics=all --set sensor.sharpness=100
                 --set beauty.bouncesDiffuse=$path_vertices --set beauty.bouncesGlossy=$path_vertices
                 --set beauty.bouncesSpecular=$path_vertices --set beauty.bouncesRefraction=$path_vertices
                 --denoise off --quiet --output "$out/$name.exr")
  env ${QUELT_COUNT_ISA:+QUELT_PATH_ISA=$QUELT_COUNT_ISA} \
    valgrind --tool=callgrind --separate-threads=no --callgrind-out-file="$file" \
    ${cache_options[@]+"${cache_options[@]}"} \
    "$render" "$1" "${options[@]}" >"$out/$name.log" 2>&1 || {
      tail -n 20 "$out/$name.log" >&2; fail "the render of $1 at $2 spp failed"; }
  [ -z "$keep" ] || cp "$file" "$keep/"
  # Under the cache simulation the events are Ir Dr Dw I1mr D1mr D1mw ...:
  # the instructions, then the first-level data read and write misses.
  if [ "$cache" = 1 ]; then
    awk '/^summary:/ { print $2 "," $6 "," $7 }' "$file"
  else
    awk '/^summary:/ { print $2 }' "$file"
  fi
}

scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(atrium)
pixels=$(( ${size%x*} * ${size#*x} ))
for scene in "${scenes[@]}"; do
  qsa=$(scene_file "$scene")
  base=$(basename "$qsa" .qsa)
  echo "count-instructions: $base at $size, $low_spp and $high_spp spp under callgrind" >&2
  low=$(count "$qsa" "$low_spp" "$base-${low_spp}spp")
  high=$(count "$qsa" "$high_spp" "$base-${high_spp}spp")
  awk -v s="$base" -v lo="$low" -v hi="$high" -v n="$pixels" -v d=$((high_spp - low_spp)) 'BEGIN {
    split(lo, l, ","); split(hi, h, ",")
    printf "%s: %.3f G at 1 spp, %.3f G at 5 spp; a sample %.1f M, a path %.0f instructions",
           s, l[1] / 1e9, h[1] / 1e9, (h[1] - l[1]) / d / 1e6, (h[1] - l[1]) / d / n
    if (3 in h)
      printf ", %.1f L1 read and %.1f L1 write misses", (h[2] - l[2]) / d / n, (h[3] - l[3]) / d / n
    printf "\n" }'
done
