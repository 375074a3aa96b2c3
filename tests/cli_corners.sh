#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The output stage's corner check and the tavrin command. Players keep the check on and
# draw no TRQ4 or YUY2 picture whose four corners are strongly coloured. tavrin encode
# changes the fewest corner pixels so that players draw every frame (--exact does not,
# and warns); tavrin decode draws every picture and counts the ones a player would not
# draw, and --corner-check decodes as a player does.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=352x288:r=25" -frames:v 6 -pix_fmt yuv420p ts.y4m
for colour in red green; do
  ffmpeg -nostdin -v error -y -f lavfi -i "color=$colour:s=1280x720:r=25" -frames:v 2 -pix_fmt yuv420p "$colour.y4m"
done

# Encoded by default, every frame is drawn by the driver with the check on, and the
# picture stays as close to the source as it was: whole-frame PSNR moves by less than
# 0.05 dB, as a player draws it (--driver-rgb). (The flat colours are 1280x720: TRQ4's DPCM answers a change of a saturated
# colour with a ripple along the line, which at 352x288 alone is a tenth of a dB.)
cases=(
  "ts trq4 24" "ts trq4 16" "ts yuy2 24" "ts yuy2 16"
  "red yuy2 24" "green yuy2 24" "green trq4 24" "red trq4 24"
)
for c in "${cases[@]}"; do
  set -- $c
  src=$1 codec=$2 depth=$3 limit=0.05 name="$1-$2-$3"
  "$TAVRIN" encode "$src.y4m" "$name.avi" --codec "$codec" --depth "$depth" 2> enc.txt
  "$TAVRIN" encode "$src.y4m" "$name-exact.avi" --codec "$codec" --depth "$depth" --exact -q 2> exact.txt
  check "$name: encode says how many frames it touched" grep -q "frames had corner pixels" enc.txt
  check "$name: --exact warns how many frames players will not draw" grep -q "will not be drawn by Video for Windows players" exact.txt
  run decode "$name.avi" "$name.y4m" --corner-check --driver-rgb -q
  check "$name: every frame drawn with the corner check on ($ERR)" test "$RC" -eq 0 -a -z "$ERR"
  run decode "$name-exact.avi" "$name-exact.y4m" --corner-check -q
  check "$name: --exact output refused by the corner check (exit $RC)" \
    sh -c '[ "$1" -eq 1 ] || grep -q "were refused by the corner check" err.txt' - "$RC"
  "$TAVRIN" decode "$name-exact.avi" "$name-exact.y4m" --driver-rgb -q -y
  a=$(psnr "$src.y4m" "$name.y4m") b=$(psnr "$src.y4m" "$name-exact.y4m")
  check "$name: PSNR $a dB against $b dB unchanged (moves by less than $limit)" \
    awk -v a="$a" -v b="$b" -v l="$limit" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < l) }'
done

# Decoding: every picture drawn by default, with one line on how many a player would not
# draw; a pipe gets real pictures, never black ones.
"$TAVRIN" decode ts-trq4-24-exact.avi - 2> dec.txt | ffmpeg -nostdin -v error -f yuv4mpegpipe -i - -vf signalstats -f null - 2>/dev/null
check "decode reports the frames a player would not draw" grep -q "6 of 6 frames would not be drawn" dec.txt
"$TAVRIN" decode ts-trq4-24-exact.avi all.y4m -q
"$TAVRIN" encode ts.y4m ts-i420.avi --codec i420 -q
"$TAVRIN" decode ts-i420.avi ref.y4m -q
p=$(psnr ref.y4m all.y4m)
check "every refused picture is drawn, none black (PSNR $p against the I420 decode)" awk -v p="$p" 'BEGIN { exit !(p > 20) }'
expect_fail 1 'corner check refused all 6 frames' "--corner-check on a stream of refused frames" -- \
  decode ts-trq4-24-exact.avi - --corner-check
check "--corner-check sends no frame to a pipe when none is drawn" test "$(grep -c FRAME out.txt)" -eq 0

# --corner-check repeats the last drawn picture; refused frames before the first drawn one
# show that first drawn picture, never black.
make_clip clip.y4m 3
ffmpeg -nostdin -v error -y -i ts.y4m -i clip.y4m \
  -filter_complex "[0:v]trim=end_frame=2[a];[1:v]trim=end_frame=3[b];[a][b]concat=n=2:v=1" -pix_fmt yuv420p mixed.y4m
"$TAVRIN" encode mixed.y4m mixed.avi --codec yuy2 --exact -q 2>/dev/null
"$TAVRIN" decode mixed.avi 'm_%d.png' --corner-check -j 3 2> mixed.txt
check "--corner-check warns of the refused frames" grep -q "2 of 5 frames were refused" mixed.txt
check "refused frames before the first drawn one show it" \
  sh -c 'cmp -s m_1.png m_3.png && cmp -s m_2.png m_3.png && ! cmp -s m_3.png m_4.png'
"$TAVRIN" decode mixed.avi 'd_%d.png' -q
check "by default the refused frames are drawn" sh -c '! cmp -s d_1.png d_3.png && cmp -s d_3.png m_3.png'

check "no temporary files left" no_leftovers .
finish
