#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tavrin command end to end: every codec and input depth is encoded from a Y4M
# stream on standard input, described by info, and decoded back to Y4M, PNG and FFV1;
# results stay close to the source, outputs agree with each other, and the thread count
# changes no byte of any output.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg

FRAMES=8
make_clip clip.y4m $FRAMES

# codec depth quality minimum-PSNR (dB against the source, over RGB; 8 bits has only
# the 234 colours of the fixed palette, nine hues)
cases=(
  "i420 24 - 30"
  "i420 32 - 30"
  "i420 16 - 27"
  "yuy2 24 - 30"
  "yvu9 24 - 23"
  "trq4 24 10000 27"
  "trq4 32 10000 27"
  "trq4 16 10000 26"
  "trq4 8 10000 17"
  "trq4 24 2500 26"
)
for c in "${cases[@]}"; do
  set -- $c
  codec=$1 depth=$2 quality=$3 floor=$4
  name="$codec-$depth-$quality"
  opts=(--codec "$codec" --depth "$depth" -q)
  [ "$quality" != - ] && opts+=(--quality "$quality")
  if ! "$TAVRIN" encode - "$name.avi" "${opts[@]}" < clip.y4m 2>err.txt; then
    bad "$name: encode from standard input: $(cat err.txt)"; continue
  fi
  "$TAVRIN" info "$name.avi" > info.txt
  tag=$(echo "$codec" | tr a-z A-Z); [ "$codec" = trq4 ] && tag=trq4
  if grep -q "fourcc: $tag" info.txt && grep -q "size: 352x288" info.txt &&
     grep -q "frames: $FRAMES" info.txt; then
    ok "$name: info reports FourCC, size and frame count"
  else
    bad "$name: info says $(tr '\n' ' ' < info.txt)"
  fi
  if ! "$TAVRIN" decode "$name.avi" "$name.y4m" -q 2>err.txt; then
    bad "$name: decode: $(cat err.txt)"; continue
  fi
  p=$(psnr clip.y4m "$name.y4m")
  check "$name: PSNR $p dB against the source (at least $floor)" awk -v p="$p" -v f="$floor" 'BEGIN { exit !(p >= f) }'
done

# One stream decoded every way: Y4M file and standard output agree; the PNG sequence
# and a lossless FFV1 file in RGB hold the same pixels; threads change nothing.
src=trq4-24-10000.avi
[ -f "$src" ] || src=i420-24--.avi
"$TAVRIN" decode "$src" - -q > stdout.y4m
"$TAVRIN" decode "$src" one.y4m -q -j 1
"$TAVRIN" decode "$src" many.y4m -q -j 5
check "Y4M to standard output equals the Y4M file" cmp -s stdout.y4m one.y4m
check "decode with 1 and 5 threads gives the same bytes" cmp -s one.y4m many.y4m
"$TAVRIN" decode "$src" 'frame_%03d.png' -q
check "PNG sequence has one file per frame" test "$(ls frame_*.png | wc -l)" -eq $FRAMES
"$TAVRIN" decode "$src" lossless.mkv -q --pix-fmt bgr0
p=$(psnr 'frame_%03d.png' lossless.mkv)
check "FFV1 output in RGB and PNG sequence hold the same pixels (PSNR $p)" test "$p" = inf
"$TAVRIN" encode clip.y4m enc1.avi -q -j 1 --codec trq4
"$TAVRIN" encode clip.y4m enc5.avi -q -j 5 --codec trq4
check "encode with 1 and 5 threads gives the same AVI" cmp -s enc1.avi enc5.avi

# Picture sequences and odd sizes are inputs like any other.
ffmpeg -nostdin -v error -y -i clip.y4m -frames:v 3 'in_%02d.png'
check "encode a PNG sequence" "$TAVRIN" encode 'in_%02d.png' seq.avi -q --codec yuy2
grep -q "frames: 3" <("$TAVRIN" info seq.avi) || bad "PNG sequence input: wrong frame count"
make_clip odd.y4m 2 343x251
check "encode an odd-sized picture" "$TAVRIN" encode odd.y4m odd.avi -q --codec i420
grep -q "size: 340x250" <("$TAVRIN" info odd.avi) || bad "odd size: not rounded to 340x250: $("$TAVRIN" info odd.avi | grep size)"
check "decode the odd-sized stream" "$TAVRIN" decode odd.avi odd-out.y4m -q
# Rows without padding at a width that is no multiple of 16 (bitmaps written and read by
# swscale's vector loops right up to their ends), at every depth.
make_clip narrow.y4m 2 200x100
for depth in 8 16 24 32; do
  if "$TAVRIN" encode narrow.y4m "narrow$depth.avi" -q --depth "$depth" &&
     "$TAVRIN" decode "narrow$depth.avi" "narrow$depth.y4m" -q &&
     "$TAVRIN" decode "narrow$depth.avi" "narrow${depth}_%d.png" -q; then
    ok "200x100 at $depth bits"
  else
    bad "200x100 at $depth bits"
  fi
done

# (Frames the corner check refuses, and what encode and decode do about them, are tested
# in cli_corners.sh.)

# Progress bars only on a terminal; --quiet silences the summary too.
"$TAVRIN" encode clip.y4m p.avi --codec i420 2> plain.txt
check "no progress bar when standard error is not a terminal" \
  test "$(grep -c . plain.txt)" -eq 1 -a "$(tr -cd '\r' < plain.txt | wc -c)" -eq 0
"$TAVRIN" encode clip.y4m p.avi --codec i420 -q -y 2> quiet.txt
check "--quiet prints nothing" test ! -s quiet.txt
if command -v script >/dev/null 2>&1; then
  script -qec "'$TAVRIN' decode p.avi p.y4m" /dev/null > tty.txt 2>&1
  check "a progress bar on a terminal" grep -q "decoding \[.*\] $FRAMES/$FRAMES frames" tty.txt
fi

# The main job: the demo runs, prints its table and leaves a playable AVI and a PNG.
if "$TAVRIN" demo --out demo --frames 8 > demo.txt 2>&1; then
  ok "demo runs"
  for row in "TRQ4 high" "TRQ4 low" I420 YUY2 YVU9; do
    grep -q "^$row.* [0-9.]* *[0-9.]* *[0-9.]* *[0-9.]* *[0-9.]*$" demo.txt || bad "demo table has no row for $row"
  done
  check "demo.avi decodes" "$TAVRIN" decode demo/demo.avi demo.y4m -q
  check "the contact sheet is a PNG" ffmpeg -nostdin -v error -i demo/contact-sheet.png -f null -
else
  bad "demo: $(cat demo.txt)"
fi

check "no temporary files left" no_leftovers .
finish
