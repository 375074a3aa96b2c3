#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tavrin decode hands out the codecs' YCbCr planes: TRQ4's luma exactly as its decoder
# reconstructs it, the raw codecs' stored samples unchanged; PNG and RGB outputs get
# those planes converted exactly, with every level of a gradient; --driver-rgb gives
# the RGB a Video for Windows player draws; info says which road a decode takes.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg

# Average PSNR of the luma of two videos.
psnr_y() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" \
    -lavfi "[0:v]extractplanes=y[a];[1:v]extractplanes=y[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
# Average RGB PSNR of a picture against a YCbCr source, the source converted exactly.
psnr_rgb() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" \
    -lavfi "[0:v]scale=flags=accurate_rnd+full_chroma_int,format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
# The fewest distinct values of R, G and B in a picture.
distinct_levels() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 |
    awk '{ for (c = 1; c <= 3; ++c) if (!(($c, c) in seen)) { seen[$c, c] = 1; n[c]++ } }
         END { m = n[1]; if (n[2] < m) m = n[2]; if (n[3] < m) m = n[3]; print m }'
}
# The md5 of every frame, for comparing pictures across containers.
frames_md5() { ffmpeg -nostdin -v error -i "$1" ${2:+-pix_fmt "$2"} -f framemd5 - | grep -v '^#'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# TRQ4 to Y4M: 4:1:1 planes, luma as the decoder reconstructs it (37.4 dB from the
# source on this picture for a file made through RGB, where the driver's RGB keeps 32.2
# dB of it; 39.6 dB coded from the source's own luma); the same luma in every YCbCr
# output, lossless Matroska and 4:2:0 alike.
ffmpeg -nostdin -v error -y -f lavfi -i "mandelbrot=s=640x480" -frames:v 2 -pix_fmt yuv420p m.y4m
"$TAVRIN" encode m.y4m m-rgb.avi -q --driver-rgb
"$TAVRIN" decode m-rgb.avi m-rgb.y4m -q
p=$(psnr_y m.y4m m-rgb.y4m)
check "TRQ4 made through RGB to Y4M: luma PSNR $p dB is the reconstruction's (at least 37)" \
  at_least "$p" 37
run encode m.y4m m.avi
check "TRQ4 from yuv420p: the source's planes handed over, said so ($ERR)" \
  grep -q "yuv420p planes as I420 input" err.txt
run decode m.avi m.y4m.out.y4m
check "TRQ4 to Y4M: the planes as yuv411p, said so ($ERR)" \
  sh -c 'head -c 64 m.y4m.out.y4m | grep -q C411 && grep -q "T4PL layout) as yuv411p (without loss)" err.txt'
p=$(psnr_y m.y4m m.y4m.out.y4m)
check "TRQ4 from the source's planes to Y4M: luma PSNR $p dB (at least 39.1)" at_least "$p" 39.1
"$TAVRIN" decode m.avi m.mkv -q
"$TAVRIN" decode m.avi m420.y4m -q --pix-fmt yuv420p
for other in m.mkv m420.y4m; do
  check "TRQ4: $other holds the same luma as the Y4M" \
    test "$(frames_md5 m.y4m.out.y4m gray)" = "$(frames_md5 $other gray)"
done
check "TRQ4 to a lossless Matroska: yuv411p" \
  sh -c 'ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 m.mkv | grep -qx yuv411p'

# A TRQ4 file coded again: its decoder's planes are the source, TRQ4 gets its own planes
# back and codes the same luma; a raw codec gets its layout through the decoder's filter.
run encode m.avi m-again.avi
check "TRQ4 from a TRQ4 file: the decoder's planes handed over ($ERR)" \
  grep -q "yuv411p planes as T4PL input" err.txt
"$TAVRIN" decode m-again.avi m-again.y4m -q
check "TRQ4 from a TRQ4 file: the same luma" \
  test "$(frames_md5 m.y4m.out.y4m gray)" = "$(frames_md5 m-again.y4m gray)"
run encode m.avi m-i420.avi --codec i420
check "I420 from a TRQ4 file: the decoder's I420 planes ($ERR)" grep -q "yuv420p planes as I420 input" err.txt
"$TAVRIN" decode m-i420.avi m-i420.y4m -q
check "I420 from a TRQ4 file: the decoder's planes exactly" \
  test "$(frames_md5 m420.y4m)" = "$(frames_md5 m-i420.y4m)"

# PNG: every level of a smooth gradient (the driver's RGB has 65), and closer to the
# source than the driver's RGB on a natural-looking picture.
ffmpeg -nostdin -v error -y -f lavfi -i "gradients=s=640x480:c0=black:c1=white:speed=0.00001" \
  -frames:v 1 -pix_fmt yuv420p grad.y4m
make_clip clip.y4m 2 640x480
for codec in trq4 yuy2; do
  "$TAVRIN" encode grad.y4m "grad-$codec.avi" --codec $codec -q
  "$TAVRIN" decode "grad-$codec.avi" "grad-$codec-%02d.png" -q
  n=$(distinct_levels "grad-$codec-01.png")
  check "$codec gradient to PNG: $n distinct values per channel (at least 200)" at_least "$n" 200
  "$TAVRIN" encode clip.y4m "clip-$codec.avi" --codec $codec -q
  "$TAVRIN" decode "clip-$codec.avi" "clip-$codec-%02d.png" -q
  "$TAVRIN" decode "clip-$codec.avi" "rgb-$codec-%02d.png" -q --driver-rgb
  a=$(psnr_rgb clip.y4m "clip-$codec-%02d.png") b=$(psnr_rgb clip.y4m "rgb-$codec-%02d.png")
  check "$codec to PNG: $a dB RGB PSNR, 1 dB above the driver's RGB ($b dB)" \
    sh -c '[ -n "$2" ] && awk -v a="$1" -v b="$2" "BEGIN { exit !(a >= b + 1) }"' - "$a" "$b"
done

# --driver-rgb: the road of a Video for Windows player, 6-bit levels and all.
n=$(distinct_levels "rgb-trq4-01.png")
check "--driver-rgb PNG has the driver's levels ($n)" test "$n" -le 65

# The raw codecs' stored samples come back unchanged: the source's own planes where
# encode keeps them (I420 from yuv420p, YUY2 from yuv422p and yuyv422, YVU9 from
# yuv410p, which Y4M does not hold: a lossless Matroska). The clip's corners are grey;
# testsrc2's are strongly coloured, which --exact keeps as they are.
make_clip raw.y4m 3 320x240
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=320x240" -frames:v 3 -pix_fmt yuv422p ts422.y4m
ffmpeg -nostdin -v error -y -i raw.y4m -pix_fmt yuv422p s422.y4m
ffmpeg -nostdin -v error -y -i raw.y4m -pix_fmt yuyv422 -c:v rawvideo s422.nut
ffmpeg -nostdin -v error -y -i raw.y4m -pix_fmt yuv410p -c:v ffv1 s410.mkv
for c in "raw.y4m i420 y4m yuv420p" "s422.y4m yuy2 y4m yuv422p" "s422.nut yuy2 y4m yuv422p" \
         "s410.mkv yvu9 mkv yuv410p" "ts422.y4m yuy2 y4m yuv422p --exact"; do
  set -- $c
  "$TAVRIN" encode "$1" "raw-$2-$1.avi" --codec "$2" -q ${5:-} 2>/dev/null
  run decode "raw-$2-$1.avi" "raw-$2-$1.$3" -q
  check "$1 -> $2 ${5:-}-> .$3: the source's frames exactly" \
    test "$(frames_md5 "$1" "$4")" = "$(frames_md5 "raw-$2-$1.$3")"
done
# Fitted corners: only chroma inside the four corner blocks moves, towards grey.
"$TAVRIN" encode ts422.y4m ts-fit.avi --codec yuy2 -q
"$TAVRIN" decode ts-fit.avi ts-fit.y4m -q
check "testsrc2 -> yuy2 fitted: players draw every frame" "$TAVRIN" decode ts-fit.avi null --corner-check -q
check "testsrc2 -> yuy2 fitted: the same luma" \
  test "$(frames_md5 ts422.y4m gray)" = "$(frames_md5 ts-fit.y4m gray)"
d=$(ffmpeg -nostdin -v info -i ts422.y4m -i ts-fit.y4m -lavfi \
      "[0:v]extractplanes=u,crop=156:236:2:2[a];[1:v]extractplanes=u,crop=156:236:2:2[b];[a][b]psnr" \
      -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
check "testsrc2 -> yuy2 fitted: chroma away from the corners unchanged ($d)" test "$d" = inf

# info says which road a decode takes.
"$TAVRIN" info m.avi > info.txt
check "info: the decode road of TRQ4" grep -q "decode road: the codec's T4PL planes, as yuv411p" info.txt
"$TAVRIN" info raw-yvu9-s410.mkv.avi > info.txt
check "info: the decode road of YVU9" grep -q "decode road: the codec's YVU9 planes, as yuv410p" info.txt

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
