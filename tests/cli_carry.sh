#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the tavrin command carries from the source into its outputs, checked with
# ffprobe: audio streams, timing (a constant rate that keeps a variable-rate source's
# duration; -ss, -t, --frames), the sample aspect ratio, colour tags, sizes the codecs
# cannot hold (cropped with a word, or --pad), the 8-bit palette's dithering, damaged
# input (intact frames kept, exit 3) and the containers encode writes.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg ffprobe

probe() {  # probe FILE ENTRIES [STREAM]: one value per line
  ffprobe -v error ${3:+-select_streams "$3"} -show_entries "$2" -of default=nw=1:nk=1 "$1"
}
near() {  # near A B TOLERANCE
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'
}
# Pictures with neutral corners (the output stage leaves strongly coloured corners undrawn).
video() {  # video W H: a lavfi source
  echo "testsrc2=s=$(($1 - 16))x$(($2 - 16)):r=25,format=yuv444p,pad=$1:$2:8:8:gray"
}

# ---- audio ------------------------------------------------------------------------
ffmpeg -nostdin -v error -y -f lavfi -i "$(video 320 240)" -f lavfi -i "sine=f=440:r=44100" \
  -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest av.mp4
srcdur=$(probe av.mp4 stream=duration a:0)
run encode av.mp4 av.avi -q
check "encode copies AAC audio into the AVI" test "$RC" -eq 0 -a "$(probe av.avi stream=codec_name a:0)" = aac
check "the AVI's audio has 2 channels" test "$(probe av.avi stream=channels a:0)" = 2
d=$(probe av.avi stream=duration a:0)
check "the AVI's audio lasts as long as the source's ($d s, source $srcdur s)" near "$d" "$srcdur" 0.04
run encode av.mp4 av.mkv -q
check "encode copies the audio into Matroska" test "$(probe av.mkv stream=codec_name a:0)" = aac
run decode av.avi back.mkv -q
check "decode copies the AVI's audio into its output" \
  test "$RC" -eq 0 -a "$(probe back.mkv stream=codec_name a:0)" = aac -a "$(probe back.mkv stream=channels a:0)" = 2
run encode av.mp4 silent.avi -an -q
check "-an leaves the audio out" test "$RC" -eq 0 -a -z "$(probe silent.avi stream=index a)"
run decode av.avi back.y4m
check "a Y4M output says that it holds no audio" grep -q "holds no audio" err.txt
ffmpeg -nostdin -v error -y -f lavfi -i "$(video 320 240)" -f lavfi -i "sine=f=440:r=48000" \
  -t 1 -c:v ffv1 -c:a libopus -shortest opus.mkv
run encode opus.mkv opus.avi -q
check "Opus, which an AVI cannot hold, becomes 16-bit PCM, and it says so" \
  sh -c '[ "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 opus.avi)" = pcm_s16le ] &&
         grep -q "AVI container cannot hold opus audio.*16-bit PCM" err.txt'

# ---- timing -----------------------------------------------------------------------
# 100 pictures: 50 at 25 fps, then 50 at about 11.5 fps.
ffmpeg -nostdin -v error -y -f lavfi -i "$(video 320 240)" \
  -vf "setpts='if(lt(N,50),N*0.04,2+(N-50)*0.0872)/TB'" -frames:v 100 -c:v ffv1 -fps_mode passthrough vfr.mkv
srcdur=$(probe vfr.mkv format=duration)
run encode vfr.mkv vfr.avi
d=$(probe vfr.avi stream=duration v:0)
check "a variable-rate source keeps its duration ($d s, source $srcdur s)" near "$d" "$srcdur" 0.04
check "repeated pictures are reported" grep -q "constant frame rate of 25 fps: [0-9]* pictures were repeated" err.txt
run encode vfr.mkv vfr10.avi -r 10 -q
check "-r sets the output rate and keeps the duration" \
  sh -c '[ "$(ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 vfr10.avi)" = 10/1 ]' &&
  check "-r 10: duration kept" near "$(probe vfr10.avi stream=duration v:0)" "$srcdur" 0.1
run encode av.mp4 part.avi -ss 0.5 -t 1 -q
check "-ss 0.5 -t 1 keeps 25 frames" test "$(probe part.avi stream=nb_frames v:0)" = 25
a=$(probe part.avi stream=duration a:0)
check "and about 1 s of audio ($a s)" near "$a" 1 0.05
run encode av.mp4 ten.avi --frames 10 -q
check "--frames 10 keeps 10 frames" test "$(probe ten.avi stream=nb_frames v:0)" = 10
run decode av.avi five.y4m --frames 5 -ss 1 -q
check "decode -ss 1 --frames 5 writes 5 pictures" test "$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 five.y4m)" = 5
expect_fail 2 "t wants a time" "a malformed -t" -- encode av.mp4 x.avi -t soon

# ---- aspect and colour ------------------------------------------------------------
ffmpeg -nostdin -v error -y -f lavfi -i "$(video 720 576),setsar=64/45" -frames:v 3 -pix_fmt yuv420p sar.y4m
run encode sar.y4m sar.avi -q
check "the AVI keeps the sample aspect ratio 64:45" test "$(probe sar.avi stream=sample_aspect_ratio v:0)" = 64:45
run decode sar.avi sar-out.y4m -q
check "decode to Y4M keeps it" sh -c 'head -c 100 sar-out.y4m | head -1 | grep -q " A64:45 "'
run encode sar.y4m sar.mkv -q --codec i420
check "Matroska keeps it" test "$(probe sar.mkv stream=sample_aspect_ratio v:0)" = 64:45
check "raw YUV in Matroska is tagged BT.601, limited range" \
  test "$(probe sar.mkv stream=color_space v:0)$(probe sar.mkv stream=color_range v:0)" = smpte170mtv
run decode sar.avi tagged.mkv --pix-fmt yuv420p -q
check "a YCbCr output is tagged with the matrix and range it holds" \
  test "$(probe tagged.mkv stream=color_space v:0)$(probe tagged.mkv stream=color_range v:0)" = smpte170mtv
ffmpeg -nostdin -v error -y -f lavfi -i "$(video 1280 720)" -frames:v 2 -vf scale=out_color_matrix=bt709 \
  -color_primaries bt709 -color_trc bt709 -colorspace bt709 -pix_fmt yuv420p -c:v ffv1 hd.mkv
run encode hd.mkv hd.avi --codec i420 -q
check "an HD BT.709 source says what happens to its matrix" grep -q "BT.709.*BT.601" err.txt

# ---- sizes ------------------------------------------------------------------------
make_clip odd.y4m 2 343x251
run encode odd.y4m crop.avi --codec i420
check "cropping is reported once" test "$(grep -c 'cropped to 340x250' err.txt)" -eq 1
run encode odd.y4m pad.avi --codec i420 --pad -q
check "--pad gives 344x252 frames" grep -q "size: 344x252" <("$TAVRIN" info pad.avi)
"$TAVRIN" decode pad.avi 'pad_%d.png' -q
edge() {  # edge CROP1 CROP2: PSNR of two one-pixel strips of the first decoded picture
  ffmpeg -nostdin -v info -i pad_1.png -i pad_1.png \
    -lavfi "[0:v]crop=$1,format=rgb24[a];[1:v]crop=$2,format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
check "--pad repeats the last column" test "$(edge 1:252:343:0 1:252:342:0)" = inf
check "--pad repeats the last row" test "$(edge 344:1:0:251 344:1:0:250)" = inf
p=$(ffmpeg -nostdin -v info -i odd.y4m -i pad_1.png \
  -lavfi "[0:v]format=rgb24,trim=end_frame=1[a];[1:v]crop=343:251:0:0,format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
  sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
check "--pad keeps the whole source picture (PSNR $p)" awk -v p="$p" 'BEGIN { exit !(p >= 30) }'
ffmpeg -nostdin -v error -y -f lavfi -i color=gray:s=2x2:r=25 -frames:v 2 tiny.y4m
run encode tiny.y4m tiny.avi --pad -q
check "--pad makes a 2x2 source a 4x2 stream" test "$RC" -eq 0 -a "$(probe tiny.avi stream=width v:0)x$(probe tiny.avi stream=height v:0)" = 4x2

# ---- 8 bits: error diffusion ------------------------------------------------------
# A smooth ramp between the palette's levels: nearest colours band (24.9 dB), dithering
# keeps the local average (PSNR over pictures blurred as the eye sees them).
ffmpeg -nostdin -v error -y -f lavfi \
  -i "nullsrc=s=320x240:r=25,geq=lum='16+X*219/W':cb='128+20*sin(Y/20)':cr='128+25*cos(X/30)'" \
  -frames:v 2 -pix_fmt yuv444p ramp.y4m
"$TAVRIN" encode ramp.y4m ramp.avi --depth 8 -q -j 1 && "$TAVRIN" decode ramp.avi ramp-out.y4m -q
"$TAVRIN" encode ramp.y4m ramp4.avi --depth 8 -q -j 4
check "dithering gives the same AVI with 1 and 4 threads" cmp -s ramp.avi ramp4.avi
p=$(ffmpeg -nostdin -v info -i ramp.y4m -i ramp-out.y4m \
  -lavfi "[0:v]format=rgb24,gblur=sigma=1.5[a];[1:v]format=rgb24,gblur=sigma=1.5[b];[a][b]psnr" -f null - 2>&1 |
  sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
check "8-bit input is dithered: a ramp keeps its shades (blurred PSNR $p, at least 25.8)" \
  awk -v p="$p" 'BEGIN { exit !(p >= 25.8) }'
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }  # u32 FILE OFFSET (little-endian)
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
off=$(grep -obUaP 'strf' ramp.avi | head -1 | cut -d: -f1)
check "8-bit AVIs carry the palette after the 40-byte header (biClrUsed 256)" \
  test "$(u32 ramp.avi $((off + 4))) $(u32 ramp.avi $((off + 8))) $(u16 ramp.avi $((off + 22))) $(u32 ramp.avi $((off + 40)))" = "1064 40 8 256" -a \
  -n "$(od -An -tx1 -j $((off + 48)) -N1024 ramp.avi | tr -d ' 0\n')"

# ---- damaged input ----------------------------------------------------------------
make_clip clip.y4m 12
"$TAVRIN" encode clip.y4m whole.avi --codec i420 -q
size=$(stat -c %s whole.avi)
head -c $((size / 2)) whole.avi > cut.avi
run decode cut.avi cut.mkv
kept=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 cut.mkv 2>/dev/null)
check "a truncated AVI: exit 3 and its $kept intact frames written as a valid file" \
  test "$RC" -eq 3 -a "${kept:-0}" -ge 5 -a "${kept:-0}" -lt 12
check "the damage is reported in one line" test "$(grep -c 'damaged input' err.txt)" -eq 1
# Frame 3's chunk cut short in the middle of the file: the 11 others are kept.
cp whole.avi mid.avi
movi=$(grep -obUaP 'movi' mid.avi | head -1 | cut -d: -f1)
entry=$(( $(grep -obUaP 'idx1' mid.avi | tail -1 | cut -d: -f1) + 8 + 16 * 3 ))
chunk=$(( movi + $(u32 mid.avi $((entry + 8))) ))
printf '\144\000\000\000' | dd of=mid.avi bs=1 seek=$((chunk + 4)) conv=notrunc status=none
run decode mid.avi mid.y4m
kept=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 mid.y4m 2>/dev/null)
check "a damaged frame mid-way: exit 3, the 11 others kept ($kept)" test "$RC" -eq 3 -a "${kept:-0}" -eq 11
ffmpeg -nostdin -v error -y -i clip.y4m -c:v huffyuv huff.avi
size=$(stat -c %s huff.avi)
head -c $((size * 2 / 3)) huff.avi > huff-cut.avi
run encode huff-cut.avi from-cut.avi -q
n=$(probe from-cut.avi stream=nb_frames v:0)
check "encode of a truncated source: exit 3, its intact pictures kept ($n)" \
  test "$RC" -eq 3 -a "${n:-0}" -ge 6 -a "${n:-0}" -lt 12
expect_fail 1 'cannot read|truncated|corrupt|damaged' "encode --strict refuses a truncated source" -- \
  encode huff-cut.avi strict.avi --strict -q
check "and writes nothing" test ! -e strict.avi

# ---- containers -------------------------------------------------------------------
expect_fail 2 "AVI \(.avi\) or Matroska \(.mkv\)" "encode to .mp4 is refused" -- encode clip.y4m x.mp4
check "and writes nothing" test ! -e x.mp4
run encode clip.y4m clip.mkv -q
check "encode to .mkv writes Matroska holding trq4 frames" \
  test "$(probe clip.mkv format=format_name)" = matroska,webm -a "$(probe clip.mkv stream=codec_tag_string v:0)" = trq4
"$TAVRIN" encode clip.y4m clip.avi -q
"$TAVRIN" decode clip.mkv from-mkv.y4m -q && "$TAVRIN" decode clip.avi from-avi.y4m -q
check "the Matroska file decodes to the same pictures as the AVI" cmp -s from-mkv.y4m from-avi.y4m

# Damaged files with audio never crash it: bytes overwritten at many places of an AVI
# with an AAC stream, decoded and encoded again, end in exit 0, 1 or 3.
crashed=""
size=$(stat -c %s av.avi)
for i in $(seq 1 12); do
  cp av.avi damaged.avi
  off=$(( (i * i * 104729) % size ))
  printf '\377\000\177\200JUNK\001\002\003\004' | dd of=damaged.avi bs=1 seek="$off" conv=notrunc status=none
  for cmd in "decode damaged.avi damaged.mkv" "encode damaged.avi damaged2.avi --codec i420"; do
    "$TAVRIN" $cmd -q 2>/dev/null
    rc=$?
    [ "$rc" -le 1 ] || [ "$rc" -eq 3 ] || crashed="$crashed ${cmd%% *}@$off:exit$rc"
  done
done
check "damaged AVIs with audio end in exit 0, 1 or 3$crashed" test -z "$crashed"

check "no temporary files left" no_leftovers .
finish
