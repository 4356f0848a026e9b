#!/usr/bin/env bash
# Frames through the dotweaver command, end to end, beside the same bytes
# through cat in the same pipeline (the I/O floor), with the renderer's own
# frame time from the frame benchmark and the command's peak memory:
#
#   - raw streams: 4K RGB float (Circle, RGB scheme) and 1080p 8-bit B&W
#     (defaults), `cat frames | dotweaver render - - ... | cat > /dev/null`
#     against `cat frames | cat | cat > /dev/null`, with 1 and 2 frames in
#     flight;
#   - PNG and EXR sequences (1080p), 1 and 2 frames in flight;
#   - a still, 1080p PNG in and PNG out, B&W defaults, whole process, beside
#     GEGL's gegl:newsprint on the same file when `gegl` is installed;
#   - PNG output at zlib levels 1, 3, 6 and 9 against the default: time per
#     frame and file size.
#
#   scripts/bench-pipeline.sh            # builds build/ (dotweaver) and build-bench/
#   DOTWEAVER=path/to/dotweaver scripts/bench-pipeline.sh
#   RUNS=3 scripts/bench-pipeline.sh     # best of RUNS runs of each line (default 2)
#
# Prints a Markdown table. Needs python3 (the test frames) and GNU time
# (/usr/bin/time, peak memory). Speed is only measured here, never in tests.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RUNS=${RUNS:-2}
if [[ -z "${DOTWEAVER:-}" ]]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build build -j"$(nproc)" --target dotweaver Dotweaver > /dev/null
    DOTWEAVER=$ROOT/build/bin/dotweaver
fi
if [[ -z "${FRAME_BENCH:-}" ]]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDOTWEAVER_BUILD_TESTS=OFF \
          -DDOTWEAVER_BUILD_CLI=OFF > /dev/null
    cmake --build build-bench -j"$(nproc)" --target dotweaver_bench > /dev/null
    FRAME_BENCH=$ROOT/build-bench/bin/dotweaver_bench
fi
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dotweaver-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Raw RGBA test frames: diagonal ramps of three periods, shifted from row to
# row and frame to frame (every frame differs).
make_frames() {  # FILE WIDTH HEIGHT FRAMES rgba|rgbaf32le
    python3 - "$@" <<'EOF'
import array, sys
path, w, h, n, fmt = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
base = []
for x in range(2 * w):
    base += [(x % 512) / 511, ((x * 3) % 700) / 699, ((x * 5) % 1000) / 999, 1.0]
if fmt == "rgba":
    row = array.array("B", [int(v * 255 + 0.5) for v in base])
else:
    row = array.array("f", base)
with open(path, "wb") as f:
    for frame in range(n):
        for y in range(h):
            o = ((y * 3 + frame * 17) % w) * 4
            row[o:o + 4 * w].tofile(f)
EOF
}

now() { date +%s.%N; }
# Best wall time (s) of RUNS runs of a shell pipeline, the peak memory (MB)
# that GNU time reports into $WORK/mem for the dotweaver in it, and the
# least CPU time (s, user and system, of every process in the pipeline):
# on 2 cores a pipeline can take no less wall time than half its CPU time.
best_of() {  # COMMAND
    local best="" t0 t1 t mem=0 m cpu="" c
    for ((r = 0; r < RUNS; r++)); do
        rm -f "$WORK/mem"
        t0=$(now)
        /usr/bin/time -f "%U %S" -o "$WORK/cpu" bash -c "$1"
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
        c=$(tail -1 "$WORK/cpu" | awk '{ print $1 + $2 }')
        if [[ -z "$cpu" ]] || (( $(echo "$c < $cpu" | bc -l) )); then cpu=$c; fi
        if [[ -s "$WORK/mem" ]]; then
            m=$(tail -1 "$WORK/mem")
            (( m > mem )) && mem=$m
        fi
    done
    echo "$best $((mem / 1024)) $cpu"
}
TIME="/usr/bin/time -f %M -o $WORK/mem"

frame_bench_ms() {  # BENCHMARK NAME: fastest frame in ms
    "$FRAME_BENCH" --benchmark_filter="^$1/real_time\$" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
        2>/dev/null | awk -v k="| ${1//\// | } |" 'index($0, k) == 1 { split($0, f, "|"); print f[6] + 0 }'
}

row() { printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$@"; }
fps() { printf '%.1f' "$(echo "$1 / $2" | bc -l)"; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
secs() { printf '%.2f' "$1"; }

echo "making test frames in $WORK" >&2
make_frames "$WORK/4k.raw" 3840 2160 6 rgbaf32le
make_frames "$WORK/hd.raw" 1920 1080 48 rgba
make_frames "$WORK/hdf.raw" 1920 1080 12 rgbaf32le

echo
echo "| work | frames in flight | frames/s through dotweaver | frames/s through cat | x cat floor | renderer ms/frame | peak memory MB | CPU s, dotweaver pipeline / cat pipeline |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"

# ---- raw streams
stream() {  # LABEL FILE FRAMES SIZE PIXFMT BENCH OPTIONS
    local label=$1 file=$2 n=$3 size=$4 fmt=$5 bench=$6 opts=$7
    local floor floor_cpu render jobs t mem cpu
    read -r floor mem floor_cpu <<< "$(best_of "cat '$file' | cat | cat > /dev/null")"
    render=$(frame_bench_ms "$bench")
    for jobs in 1 2; do
        read -r t mem cpu <<< "$(best_of "cat '$file' | $TIME '$DOTWEAVER' render - - --size $size --pix-fmt $fmt $opts -q --jobs $jobs | cat > /dev/null")"
        row "$label" "$jobs" "$(fps "$n" "$t")" "$(fps "$n" "$floor")" "$(ratio "$t" "$floor")" "$render" "$mem" "$cpu / $floor_cpu"
    done
}
stream "raw 4K RGB float, Circle, RGB scheme" "$WORK/4k.raw" 6 3840x2160 rgbaf32le \
       rgb_circle_float/2160p/fast_all "--color-scheme rgb"
stream "raw 1080p 8-bit B&W, defaults" "$WORK/hd.raw" 48 1920x1080 rgba \
       bw_circle_8/1080p/fast_all ""

# ---- sequences: made by the command itself from the raw frames
"$DOTWEAVER" render - "$WORK/png.####.png" --frames 1-24 --size 1920x1080 --pix-fmt rgba \
    --mix 30 -q < "$WORK/hd.raw"
"$DOTWEAVER" render - "$WORK/exr.####.exr" --frames 1-12 --size 1920x1080 --pix-fmt rgbaf32le \
    --mix 30 -q < "$WORK/hdf.raw"
sequence() {  # LABEL IN OUT FRAMES BENCH
    local label=$1 in=$2 out=$3 n=$4 bench=$5 jobs t mem cpu render
    render=""
    [[ -n "$bench" ]] && render=$(frame_bench_ms "$bench")
    for jobs in 1 2; do
        read -r t mem cpu <<< "$(best_of "$TIME '$DOTWEAVER' render '$in' '$out' --frames 1-$n -q --jobs $jobs")"
        row "$label" "$jobs" "$(fps "$n" "$t")" "" "" "$render" "$mem" "$cpu"
    done
}
sequence "PNG sequence 1080p 8-bit B&W" "$WORK/png.####.png" "$WORK/o.####.png" 24 bw_circle_8/1080p/fast_all
sequence "EXR sequence 1080p float B&W" "$WORK/exr.####.exr" "$WORK/o.####.exr" 12 ""

# ---- a still
cp "$WORK/png.0001.png" "$WORK/still.png"
read -r t mem cpu <<< "$(best_of "$TIME '$DOTWEAVER' render '$WORK/still.png' '$WORK/still-out.png'")"
row "still 1080p PNG to PNG, B&W defaults (whole process, s)" 1 "$(secs "$t")" "" "" "$(frame_bench_ms bw_circle_8/1080p/fast_all)" "$mem" "$cpu"
if command -v gegl > /dev/null; then
    read -r t mem cpu <<< "$(best_of "$TIME gegl '$WORK/still.png' -o '$WORK/gegl-out.png' -- newsprint > /dev/null 2>&1")"
    row "the same still through gegl:newsprint (whole process, s)" 1 "$(secs "$t")" "" "" "" "$mem" "$cpu"
fi
read -r t mem cpu <<< "$(best_of "$TIME '$DOTWEAVER' about > /dev/null")"
row "dotweaver about (start-up alone, s)" "" "$(secs "$t")" "" "" "" "$mem" "$cpu"
echo
echo "hardware threads: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- PNG compression: 8 frames of the PNG sequence (B&W defaults, one in
# flight) written at each zlib level, beside the command's default.
if grep -q -- --compression <<< "$("$DOTWEAVER" render --help 2>/dev/null)"; then
    echo
    echo "| PNG output | s/frame (decode, render, encode) | CPU s/frame | output KB/frame |"
    echo "|---|---:|---:|---:|"
    for level in default 1 3 6 9; do
        opt="--compression zip:$level"
        [[ $level == default ]] && opt=""
        rm -f "$WORK"/l.*.png
        read -r t mem cpu <<< "$(best_of "'$DOTWEAVER' render '$WORK/png.####.png' '$WORK/l.####.png' --frames 1-8 -q --jobs 1 $opt")"
        kb=$(( $(cat "$WORK"/l.*.png | wc -c) / 8 / 1024 ))
        printf '| %s | %.3f | %.3f | %d |\n' "${opt:-default}" "$(echo "$t / 8" | bc -l)" "$(echo "$cpu / 8" | bc -l)" "$kb"
    done
    echo
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
