#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files cut short, in every container the tavrin command reads, are reported: exit 3 with
# every intact frame written, or exit 1 and no output with --strict; the same files
# whole pass with exit 0. Decode reads tavrin's AVI and Matroska files; encode reads
# any source (here FFV1 in Matroska and AVI, MPEG-4 in MP4, FLV, Y4M as a file and on
# standard input).
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg ffprobe

make_clip clip.y4m 40 176x144
"$TAVRIN" encode clip.y4m t.avi -q || { echo "cannot make an AVI"; exit 1; }
"$TAVRIN" encode clip.y4m t.mkv -q || { echo "cannot make a Matroska file"; exit 1; }
ffmpeg -nostdin -v error -y -i clip.y4m -c:v ffv1 ffv1.mkv
ffmpeg -nostdin -v error -y -i clip.y4m -c:v ffv1 ffv1.avi
ffmpeg -nostdin -v error -y -i clip.y4m -c:v mpeg4 -movflags +faststart mpeg4.mp4
ffmpeg -nostdin -v error -y -i clip.y4m -c:v flv1 flv1.flv
cp clip.y4m whole.y4m

cut60() {  # cut60 FILE OUT: the first 60% of FILE
  head -c $(($(stat -c %s "$1") * 60 / 100)) "$1" >"$2"
}
packets() {  # video packets (frames) ffprobe reads whole from a file
  ffprobe -v quiet -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1"
}

# command  source   output: one case a line
cases="decode t.mkv out.y4m
decode t.avi out.y4m
encode ffv1.mkv out.avi
encode ffv1.avi out.avi
encode mpeg4.mp4 out.avi
encode flv1.flv out.mkv
encode whole.y4m out.avi"
while read -r cmd src out; do
  run "$cmd" "$src" "$out" -q -y
  check "$cmd of the whole $src exits 0 (exit $RC: $ERR)" test "$RC" -eq 0
  cut="cut-$src"
  cut60 "$src" "$cut"
  rm -f "$out"
  run "$cmd" "$cut" "$out" -q
  written=$([ -s "$out" ] && packets "$out" || echo 0)
  check "$cmd of $src cut short exits 3 and writes its intact frames (exit $RC, $written frames: $ERR)" \
    sh -c '[ "$1" -eq 3 ] && grep -q "damaged input" err.txt && [ "$2" -gt 0 ] && [ "$2" -lt 40 ]' - "$RC" "$written"
  rm -f "$out"
  expect_fail 1 'truncated' "--strict refuses $src cut short" -- "$cmd" "$cut" "$out" --strict -q
  check "--strict leaves no output for $src" test ! -e "$out"
done <<<"$cases"

# The intact frames are all there: as many as the demuxer reads whole from the cut file.
cut60 t.mkv cut.mkv
run decode cut.mkv cut.y4m -q
check "every intact frame of a cut Matroska file is decoded ($(packets cut.y4m) of $(packets cut.mkv))" \
  test "$(packets cut.y4m)" -eq "$(packets cut.mkv)"
run decode cut.mkv null
check "decode to null reports the cut too (exit $RC)" sh -c '[ "$1" -eq 3 ] && grep -q "ends at byte" err.txt' - "$RC"

# Y4M on standard input ending inside a frame.
cut60 clip.y4m cut.y4m
"$TAVRIN" encode - stdin.avi -q <cut.y4m 2>err.txt
RC=$?
check "a Y4M stream on standard input ending inside a frame exits 3 (exit $RC: $(cat err.txt))" \
  sh -c '[ "$1" -eq 3 ] && grep -q "last frame is cut short" err.txt && [ -s stdin.avi ]' - "$RC"

# A part of a cut file that stops before the cut is whole; one that runs into it is not.
run decode cut.mkv part.y4m -q -y --frames 5
check "a part before the cut is whole (exit $RC)" test "$RC" -eq 0
run encode cut-ffv1.mkv part.avi -q -y -ss 0.2
check "a part from -ss that runs into the cut exits 3 (exit $RC)" test "$RC" -eq 3

check "no temporary files left" no_leftovers .
finish
