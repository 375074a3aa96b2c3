#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speed of the tavrin command on one 1920x1080 clip of 250 frames: TRQ4 encode and decode
# at 1, 2, 4, ... threads up to the number of cores (with the speed-up over one thread),
# and, in the same run, ffmpeg's encode and decode speed for huffyuv, utvideo and mjpeg,
# with each format's bits per pixel and PSNR against the source (as ffmpeg's psnr filter
# computes it, in the source's Y'CbCr 4:2:0). Usage: tools/bench-cli.sh [tavrin] [frames]
# Prints a Markdown table (docs/benchmarks-cli.md holds the last one). With BEFORE set to
# another build of tavrin, it measures only the thread scaling of both, run alternately
# (min / median / max of $RUNS runs each), for a before-and-after comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tavrin=${1:-$root/build/tools/tavrin}
frames=${2:-250}
[ -x "$tavrin" ] || { echo "build the tool first (cmake --build build --target tavrin_cli)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
cores=$(nproc)
# Files live in memory when there is room (about 2 GB), so that no run waits for the
# disk's write-back; TMPDIR chooses another place.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((3 * 1024 * 1024)) ]; then
  base=/dev/shm
fi
work=$(mktemp -d "$base/tavrin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# testsrc2 inside a grey frame: the output stage leaves pictures with strongly coloured
# corners undrawn, so the corners are kept neutral.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1888x1048:r=25,pad=1920:1080:16:16:gray" \
  -frames:v "$frames" -pix_fmt yuv420p src.y4m
pixels=$((1920 * 1080 * frames))

now() { date +%s.%N; }
fps() { awk -v n="$frames" -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", n / (b - a) }'; }
runs=${RUNS:-3}
# Each run of a command that writes a file starts without it (`-o FILE` first): replacing
# the last run's file would free its memory inside the run (45 ms for 300 MB in /dev/shm).
best() {  # best [-o FILE] COMMAND...: frames per second of the fastest of $runs runs
  local top=0 a b f out=/dev/null
  [ "$1" = -o ] && out=$2 && shift 2
  for ((r = 0; r < runs; r++)); do
    [ "$out" = /dev/null ] || rm -f "$out"
    a=$(now); "$@"; b=$(now)
    f=$(fps "$a" "$b")
    top=$(awk -v x="$f" -v y="$top" 'BEGIN { print (x > y) ? x : y }')
  done
  echo "$top"
}
bpp() { awk -v s="$(stat -c %s "$1")" -v p="$pixels" 'BEGIN { printf "%.2f", s * 8 / p }'; }
psnr_of() {  # psnr_of FILE: PSNR of a decoded stream against the source, in its 4:2:0
  ffmpeg -nostdin -v info -i src.y4m -i "$1" \
    -lavfi "[1:v]format=yuv420p[b];[0:v][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1 |
    awk '{ if ($1 == "inf") print "inf"; else printf "%.2f\n", $1 }'
}

# The frame rate tavrin itself reports, from its first frame to its last (start-up and
# the opening of the files left out): the fastest of $runs runs.
steady() {  # steady [-o FILE] COMMAND...
  local top=0 f out=/dev/null
  [ "$1" = -o ] && out=$2 && shift 2
  for ((r = 0; r < runs; r++)); do
    [ "$out" = /dev/null ] || rm -f "$out"
    f=$("$@" 2>&1 >/dev/null | sed -n 's/.* \([0-9.]*\) fps.*/\1/p' | tail -1)
    top=$(awk -v x="${f:-0}" -v y="$top" 'BEGIN { print (x > y) ? x : y }')
  done
  echo "$top"
}

threads=()
for ((n = 1; n < cores; n *= 2)); do threads+=("$n"); done
threads+=("$cores")

if [ -n "${BEFORE:-}" ]; then
  [ -x "$BEFORE" ] || { echo "BEFORE=$BEFORE is not a program" >&2; exit 1; }
  cat src.y4m > /dev/null
  "$tavrin" encode src.y4m trq4.avi -y --codec trq4 -q
  fps_of() { "$@" 2>&1 >/dev/null | sed -n 's/.* \([0-9.]*\) fps.*/\1/p' | tail -1; }
  # mmm A B C ...: "min / median / max" of the numbers
  mmm() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    printf "%.0f / %.0f / %.0f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $cores cores;" \
    "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| threads | encode before | encode after | decode before | decode after | efficiency before | after |"
  echo "|---:|---:|---:|---:|---:|---:|---:|"
  e1b="" e1a="" d1b="" d1a=""
  for n in "${threads[@]}"; do
    eb=() ea=() db=() da=()
    for ((r = 0; r < runs; r++)); do
      rm -f before.avi after.avi
      eb+=("$(fps_of "$BEFORE" encode src.y4m before.avi -y --codec trq4 -j "$n")")
      ea+=("$(fps_of "$tavrin" encode src.y4m after.avi -y --codec trq4 -j "$n")")
      db+=("$(fps_of "$BEFORE" decode trq4.avi null -j "$n")")
      da+=("$(fps_of "$tavrin" decode trq4.avi null -j "$n")")
    done
    cmp -s before.avi after.avi || echo "warning: the files written differ at $n threads" >&2
    meb=$(median "${eb[@]}") mea=$(median "${ea[@]}") mdb=$(median "${db[@]}") mda=$(median "${da[@]}")
    [ -z "$e1b" ] && e1b=$meb e1a=$mea d1b=$mdb d1a=$mda
    eff=$(awk -v n="$n" -v a="$meb" -v b="$mdb" -v c="$mea" -v d="$mda" -v a1="$e1b" -v b1="$d1b" \
      -v c1="$e1a" -v d1="$d1a" 'BEGIN { printf "%.2f / %.2f | %.2f / %.2f", a / a1 / n, b / b1 / n, c / c1 / n, d / d1 / n }')
    echo "| $n | $(mmm "${eb[@]}") | $(mmm "${ea[@]}") | $(mmm "${db[@]}") | $(mmm "${da[@]}") | $eff |"
  done
  echo
  echo "Frames per second as tavrin reports them (first frame to last), TRQ4 at quality 10000"
  echo "from the yuv420p planes, decode to null; min / median / max of $runs runs, the two"
  echo "builds run alternately. Efficiency: the median's speed-up over one thread divided by"
  echo "the threads, encode / decode. Load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)."
  exit 0
fi

# Warm the page cache.
cat src.y4m > /dev/null

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $cores cores;" \
  "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg); ffmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3)"
echo
echo "## tavrin, TRQ4 (quality 10000, from the source's planes), 1920x1080, $frames frames, $cores cores"
echo
echo "Frames per second from the first frame to the last, as tavrin reports them."
echo
echo "| threads | encode fps | speed-up | of N | decode fps | speed-up | of N |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
enc1="" dec1=""
for n in "${threads[@]}"; do
  e=$(steady -o trq4.avi "$tavrin" encode src.y4m trq4.avi -y --codec trq4 -j "$n")
  d=$(steady "$tavrin" decode trq4.avi null -j "$n")
  [ -z "$enc1" ] && enc1=$e && dec1=$d
  awk -v n="$n" -v e="$e" -v d="$d" -v e1="$enc1" -v d1="$dec1" 'BEGIN {
    printf "| %d | %.1f | %.2fx | %.2f | %.1f | %.2fx | %.2f |\n", n, e, e / e1, e / e1 / n, d, d / d1, d / d1 / n }'
done
echo
trq4_bpp=$(bpp trq4.avi)
trq4_psnr=$(psnr_of <("$tavrin" decode trq4.avi - -q -j "$cores"))

echo "## Side by side ($cores threads each; ffmpeg with its default threading)"
echo
echo "| format | encode fps | decode fps | bits per pixel | PSNR dB |"
echo "|---|---:|---:|---:|---:|"
e=$(best -o trq4.avi "$tavrin" encode src.y4m trq4.avi -y --codec trq4 -q -j "$cores")
d=$(best "$tavrin" decode trq4.avi null -q -j "$cores")
echo "| tavrin TRQ4 q10000 (from/to the planes) | $e | $d | $trq4_bpp | $trq4_psnr |"
e=$(best -o trq4lo.avi "$tavrin" encode src.y4m trq4lo.avi -y --codec trq4 --quality 2500 -q -j "$cores")
d=$(best "$tavrin" decode trq4lo.avi null -q -j "$cores")
p=$(psnr_of <("$tavrin" decode trq4lo.avi - -q -j "$cores"))
echo "| tavrin TRQ4 q2500 (from/to the planes) | $e | $d | $(bpp trq4lo.avi) | $p |"
for entry in "huffyuv:-c:v huffyuv:avi" "utvideo:-c:v utvideo:avi" "mjpeg:-c:v mjpeg -q:v 3:avi"; do
  name=${entry%%:*}; rest=${entry#*:}; opts=${rest%:*}; ext=${rest##*:}
  e=$(best -o "$name.$ext" ffmpeg -nostdin -v error -y -i src.y4m $opts "$name.$ext")
  d=$(best ffmpeg -nostdin -v error -i "$name.$ext" -f null -)
  echo "| ffmpeg $name ($opts) | $e | $d | $(bpp "$name.$ext") | $(psnr_of "$name.$ext") |"
done
echo
echo "Each speed is the fastest of $runs runs; in this table wall clock, start-up included"
echo "(about 50 ms for either program to load ffmpeg's libraries, and for tavrin some 20 ms"
echo "more to try a frame of the format both ways)."
echo "Files in $base; an encode's output is removed before each run."
echo "Source: yuv420p Y4M read from the page cache. tavrin hands TRQ4 the source's own"
echo "planes and decodes into the codec's planes (decode timed to 'null', discarding the"
echo "pictures); ffmpeg's encoders take the YUV source directly and 'ffmpeg -f null'"
echo "decodes to the codec's own pixel format. PSNR is against the source in its own"
echo "Y'CbCr 4:2:0 (tavrin's yuv411p planes converted to 4:2:0 by swscale)."
