#!/usr/bin/env bash
# Renders two scenes with quelt-render and with peer renderers, interleaved,
# and prints a table of medians: wall time, processor time (user + system
# over all threads), peak memory (largest resident set), the relative RMS
# error against the renderer's own high-sample reference,
# sqrt(sum (a - r)^2 / sum r^2), the same with both images clamped to
# [0, 1] (the range a display shows, where a few fireflies do not decide
# the figure alone), the part of the squared difference that the image's
# worst pixel holds (near 1, one pixel's luck decides the unclamped error),
# the mean linear value (to see that the
# renderers agree on brightness), each renderer's processor time split
# into a sample's cost and its start-up, and our processor time at the
# peer's error, unclamped and clamped, with how firm it is over the runs
# (bench/peer-figures.py; within the measured sample counts only).
#
# Scenes:
#   cornell  scenes/cornell-box.qsa; Embree's tutorial renders its own copy
#            (embree-tools' cornell_box.ecs), Cycles the same OBJ.
#   atrium-matched
#            bench/make-atrium.py's hall of columns, generated into the build
#            folder: ~340,000 triangles, four image textures, glossy
#            plastics, two point lights. We read its geometry through our
#            importer ("reference" nodes), one OBJ per material, each
#            reference wearing the quick material the importer makes of the
#            OBJ plastic but with translucence 0: the peers have no
#            counterpart of the subsurface part the importer's default
#            translucence (0.25) blends into every plastic. Cycles reads the
#            hall's whole OBJ.
#   atrium   the same hall as our importer reads its whole OBJ: with the
#            subsurface part, so not the peers' content; what
#            bench/count-instructions.sh counts by default.
# The default is "cornell atrium-matched".
# Renderers: quelt, embree (Cornell box only), cycles (Blender, through
# bench/cycles-render.py), pbrt when PBRT names a pbrt-v4 binary.
#
# Fairness: fixed sample counts (our noise target at its strictest, 0: no
# input turns our adaptive stopping off), no clamping of glossy light, all
# caustic paths, rendered at our sharpest (the peers blur no glossy lobe
# after a rough bounce; our roughening of them cannot be switched off, and
# is weakest at "causticSharpness" 100), light gathered at eight path
# vertices; float EXR images, unclamped. Peers filter with a one-pixel box; ours has no box filter, so
# our sensor's sharpness is at 100 (a Gaussian of 0.30 pixels), against its
# default 50 (0.37 pixels); the errors are compared as measured, with no
# modelled factor for the filters. The renderers take turns
# in going first, and every sample count is run as often as the others.
#
# Noise is measured over independent draws, not one render: the k-th run of
# every count is a new draw of its noise. Cycles (and pbrt) take seed k. Our
# seeds are fixed, so our k-th run moves the view by k whole pixels with a
# lens shift: each pixel of the view then gets another pixel's samples, and
# is compared with the reference's pixel it shows. Every renderer's error is
# taken over the same part of the view, the reference less a margin of as
# many pixels as there are runs, and the table pools each count's runs
# (the root of their mean squared error). A draw of the reference's own
# pattern (seed 0, no shift) would share its first samples with the
# reference and measure less noise than it has. Embree's tutorial takes no
# seed: its runs repeat one draw.
#
#   QUELT_COMPARE_QUICK=1   small images, few samples: a smoke run
#   QUELT_COMPARE_RUNS=N    runs of every sample count (5; quick 3)
#   QUELT_COMPARE_FRESH=1   render the cached references again
#   QUELT_COMPARE_SCENES    scenes to run, of "cornell atrium-matched atrium"
#   PBRT=/path/to/pbrt      also render with pbrt-v4 (bench/pbrt-scene.py; not
#                           run on the development machine, which lacks it)
# References and the generated atrium stay in $build_dir/compare-peers/.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

build_dir=${QUELT_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$here/$build_dir" ;; esac
render="$build_dir/apps/quelt-render"
compare="$build_dir/tools/image_compare"
quick=${QUELT_COMPARE_QUICK:-0}
scenes=${QUELT_COMPARE_SCENES:-cornell atrium-matched}
cores=$(nproc)
gnu_time=/usr/bin/time
models=$(dpkg -L embree-tools 2>/dev/null | grep '/models/cornell_box.ecs$' | head -n1 || true)
pbrt=${PBRT:-}

if [ "$quick" = 1 ]; then
  runs=${QUELT_COMPARE_RUNS:-3}
  cornell_size=(128 128); cornell_spp=16; cornell_reference_spp=256
  atrium_size=(320 200); atrium_spp=8; atrium_reference_spp=128; atrium_flags=--quick
else
  runs=${QUELT_COMPARE_RUNS:-5}
  cornell_size=(512 512); cornell_spp=64; cornell_reference_spp=1024
  atrium_size=(640 400); atrium_spp=16; atrium_reference_spp=256; atrium_flags=
fi
# Light gathered at eight vertices: our and Embree's limits count vertices,
# Cycles' and pbrt's the bounces after the first hit.
path_vertices=8
peer_bounces=$((path_vertices - 1))

fail() { echo "compare-peers: $*" >&2; exit 1; }
[ -x "$render" ] || fail "build $render first (cmake --build $build_dir --target quelt-render)"
[ -x "$compare" ] || fail "build $compare first (cmake --build $build_dir --target image_compare)"
[ -x "$gnu_time" ] || fail "GNU time is missing (scripts/install-deps)"
command -v blender >/dev/null || fail "Blender is missing (apt-get install blender)"
[ -z "$pbrt" ] || [ -x "$pbrt" ] || fail "PBRT=$pbrt is not an executable"

cache="$build_dir/compare-peers"
mkdir -p "$cache"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
measurements="$out/measurements.tsv"
: > "$measurements"
: > "$out/base-spp"

# ---- Scenes -------------------------------------------------------------------------------

# Sets, for scene $1: size, spp, reference_spp, our scene file, our options,
# the peers' JSON and which peers render it.
setup_scene() {
  case "$1" in
  cornell)
    size=("${cornell_size[@]}"); spp=$cornell_spp; reference_spp=$cornell_reference_spp
    qsa="$here/scenes/cornell-box.qsa"
    quelt_options=()
    json="$out/cornell.json"
    peers="cycles"
    if [ -n "$models" ] && command -v pathtracer >/dev/null; then peers="embree $peers"; fi
    peer_scene=cornell
    cat > "$json" <<EOF
{"obj": "$(dirname "$models")/cornell_box.obj",
 "camera": {"eye": [278, 273, -800], "forward": [0, 0, 1], "up": [0, 1, 0],
            "focal_mm": 44.830274, "sensor_width_mm": 30},
 "lights": [{"position": [213, 300, 227], "intensity": 100000}],
 "materials": {"white": {"kd": [1, 1, 1]}, "red": {"kd": [1, 0, 0]}, "green": {"kd": [0, 1, 0]}},
 "width": ${size[0]}, "height": ${size[1]}, "bounces": $peer_bounces}
EOF
    [ -n "$models" ] || fail "embree-tools' Cornell box OBJ not found (scripts/install-deps)"
    ;;
  atrium|atrium-matched)
    size=("${atrium_size[@]}"); spp=$atrium_spp; reference_spp=$atrium_reference_spp
    local key
    key=$(cat bench/make-atrium.py | sha256sum | cut -c1-12)
    local folder="$cache/atrium-$key${atrium_flags:+-quick}"
    if [ ! -f "$folder/atrium.json" ]; then
      echo "compare-peers: generating the atrium into $folder" >&2
      python3 bench/make-atrium.py "$folder" $atrium_flags >&2
    fi
    qsa="$folder/$1.qsa"
    quelt_options=(--set beauty.bouncesDiffuse=$path_vertices --set beauty.bouncesGlossy=$path_vertices
                   --set beauty.bouncesSpecular=$path_vertices --set beauty.bouncesRefraction=$path_vertices)
    json="$out/atrium.json"
    sed -e "s/\"width\": [0-9]*/\"width\": ${size[0]}/" -e "s/\"height\": [0-9]*/\"height\": ${size[1]}/" \
        "$folder/atrium.json" > "$json"
    peers="cycles"
    # Both halls are the peers' one scene: they render it once for both.
    peer_scene=atrium
    ;;
  *) fail "unknown scene $1" ;;
  esac
  [ -z "$pbrt" ] || peers="$peers pbrt"
}

# ---- Renderers ----------------------------------------------------------------------------

# Sets `command` to render scene $1 with renderer $2 at $3 spp into $4, as
# draw $5 of its noise (0, the default, is the references' draw).
render_command() {
  local draw=${5:-0} draw_options=() seed=()
  if [ "$draw" != 0 ]; then
    # A lens shift is given in percent of the film's width.
    draw_options=(--set "lens.shift=vec2($(awk -v k="$draw" -v w="${size[0]}" 'BEGIN { printf "%.9g", 100 * k / w }') 0)")
    seed=("$draw")
  fi
  case "$2" in
  quelt)
    command=("$render" "$qsa" --spp "$3" --noise 0 --size "${size[0]}x${size[1]}" --threads "$cores"
             --set beauty.clampGlossyInd=0 --set beauty.caustics=all --set beauty.causticSharpness=100
             --set sensor.sharpness=100 "${quelt_options[@]}" "${draw_options[@]}" --quiet --output "$4") ;;
  embree)
    command=(pathtracer -c "$models" --size "${size[0]}" "${size[1]}" --spp "$3"
             --max-path-length "$path_vertices" --threads "$cores" -o "$4") ;;
  cycles)
    command=(blender -b --factory-startup -noaudio -P "$here/bench/cycles-render.py" -- "$json" "$4" "$3" "$cores"
             "${seed[@]}") ;;
  pbrt)
    python3 bench/pbrt-scene.py "$json" "$4" "$3" > "$out/scene.pbrt"
    command=("$pbrt" --nthreads "$cores" --quiet ${seed:+--seed "$seed"} "$out/scene.pbrt") ;;
  esac
}

# The image extension each renderer writes: Embree's tutorial writes PFM.
extension_of() { [ "$1" = embree ] && echo pfm || echo exr; }

# Runs a command under GNU time; prints "wall processor peak-MiB".
measure() {
  local stats="$out/stats"
  (cd "$out" && "$gnu_time" -o "$stats" -f '%e %U %S %M' "$@" >"$out/log" 2>&1) || {
    tail -n 20 "$out/log" >&2; fail "failed: $*"; }
  awk '{ printf "%.3f %.3f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$stats"
}

# "error clamped-error worst-share" of image $1 against reference $2, the last
# being the part of the squared difference that the worst pixel holds; the
# image is renderer $3's draw $4, and all are measured inside one margin.
errors_of() {
  local shift=(0 0)
  [ "$3" = quelt ] && shift=("$4" 0)
  "$compare" --shift "${shift[@]}" --margin "$runs" "$1" "$2" |
    awk '$1 == "error" { e = $2 } $1 == "clamped-error" { c = $2 } $1 == "worst-pixel" { w = $5 }
         END { print e, c, w }'
}
mean_of() { "$compare" "$1" | awk '$1 == "mean" { print $2 }'; }

# What renderer $1 is made of here, so that a reference made by another
# build or another scene script is not taken for its own.
renderer_files() {
  case "$1" in
  quelt) echo "$render" "$build_dir"/libquelt*.so ;;
  cycles) echo bench/cycles-render.py ;;
  pbrt) echo "$pbrt" bench/pbrt-scene.py ;;
  embree) command -v pathtracer ;;
  esac
}

# The cached reference of scene $1 by renderer $2; rendered when missing.
reference_of() {
  local scene_key name=$1 input=$qsa
  # A peer's reference depends on the peers' scene alone.
  [ "$2" = quelt ] || { name=$peer_scene; input=$json; }
  # The key leaves out the run's temporary folder, which the command names.
  # shellcheck disable=SC2046 # the renderer's files are one word each
  scene_key=$( { cat "$input" $(renderer_files "$2"); echo "$2 ${size[*]} $reference_spp";
                 render_command "$1" "$2" 1 x;
                 echo "${command[*]}" | sed "s|$out||g"; } | sha256sum | cut -c1-16)
  local file="$cache/$name-$2-${size[0]}x${size[1]}-${reference_spp}spp-$scene_key.$(extension_of "$2")"
  # Each reference is looked up once a run, so a fresh run renders each once.
  if [ "${QUELT_COMPARE_FRESH:-0}" = 1 ]; then rm -f "$file"; fi
  if [ ! -f "$file" ]; then
    echo "compare-peers: rendering $2's ${reference_spp}-spp reference of $1" >&2
    render_command "$1" "$2" "$reference_spp" "$out/reference.$(extension_of "$2")"
    measure "${command[@]}" > /dev/null
    mv "$out/reference.$(extension_of "$2")" "$file"
  fi
  echo "$file"
}

# Renders scene $1 with renderer $2 at $3 spp once, as draw $4 of its noise,
# and appends a measurement.
measure_render() {
  local image="$out/image.$(extension_of "$2")"
  rm -f "$image"
  render_command "$1" "$2" "$3" "$image" "$4"
  local w p m
  read -r w p m < <(measure "${command[@]}")
  local e c share mean
  read -r e c share < <(errors_of "$image" "${reference[$2]}" "$2" "$4")
  mean=$(mean_of "$image")
  echo "$1 $2 $3 $w $p $m $e $c $mean $share" >> "$measurements"
  echo "  $1 $2 ${3} spp, draw $4: $w s wall, $p s processor, $m MiB, error $e (clamped $c, its worst pixel $share of it), mean $mean" >&2
  if [ "$3" = "$spp" ]; then cp "$image" "$cache/$1-$2-last.$(extension_of "$2")"; fi
}

# The words after the first, rotated left by $1 places.
rotated() {
  local shift=$1
  shift
  local words=("$@") n=$#
  for ((i = 0; i < n; i++)); do printf '%s ' "${words[(i + shift) % n]}"; done
}

declare -A reference
echo "compare-peers: $cores threads, load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for scene in $scenes; do
  setup_scene "$scene"
  echo "$scene $spp" >> "$out/base-spp"
  renderers="quelt $peers"
  for r in $renderers; do reference[$r]=$(reference_of "$scene" "$r"); done
  # Every point (the measured count, and half and twice it for the
  # equal-noise figures) is run `runs` times; the renderers take turns to go
  # first, so that none always renders on a machine another has just warmed
  # (or left loaded).
  round=0
  for run in $(seq "$runs"); do
    for s in "$spp" $((spp / 2)) $((spp * 2)); do
      for r in $(rotated "$round" $renderers); do measure_render "$scene" "$r" "$s" "$run"; done
      round=$((round + 1))
    done
  done
  for r in $renderers; do
    echo "$scene $r reference mean $(mean_of "${reference[$r]}")" >&2
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

model=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo
echo "$(date -u +%F) $(date -u +%H:%M) UTC, $cores threads of $(nproc) cores, $model;" \
     "load average before $load_before, after $load_after; medians of $runs interleaved runs"
python3 bench/peer-figures.py "$measurements" "$out/base-spp"
cp "$measurements" "$cache/last-measurements.tsv"
