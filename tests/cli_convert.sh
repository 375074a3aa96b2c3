#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Conversions between the Tavrin codecs' files and other media: a TRQ4 (or raw) file as
# the source of an encode, decode outputs whose containers hold neither PCM nor 4:4:4
# (MP4, WebM), standard input in any container, picture sequences at -framerate,
# subtitles and interlaced sources carried or named, info --json's values, and the
# wording of the messages.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg ffprobe

probe() {  # probe FILE ENTRIES [STREAM]: one value per line
  ffprobe -v error ${3:+-select_streams "$3"} -show_entries "$2" -of default=nw=1:nk=1 "$1"
}
frames() { ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }

# ---- a Tavrin file as the source of an encode ---------------------------------------
make_clip clip.mkv 10 64x48
"$TAVRIN" encode clip.mkv trq4.avi -q
"$TAVRIN" decode trq4.avi trq4.y4m -q
for codec in trq4 i420 yuy2 yvu9; do
  run encode trq4.avi "again-$codec.avi" --codec "$codec" -q
  "$TAVRIN" decode "again-$codec.avi" "again-$codec.y4m" -q
  p=$(psnr trq4.y4m "again-$codec.y4m")
  # YVU9 keeps a sixteenth of the chroma: its pictures of a small clip are further off.
  check "a TRQ4 file re-encoded with $codec (exit $RC, $p dB from its own pictures)" \
    sh -c '[ "$1" -eq 0 ] && [ "$2" = 10 ] && awk -v p="$3" "BEGIN { exit !(p > 26) }"' \
    - "$RC" "$(frames "again-$codec.y4m")" "$p"
done
run encode trq4.avi coarse.avi --quality 3000 -q
check "a TRQ4 file re-encoded at a lower quality is smaller" \
  test "$RC" -eq 0 -a "$(stat -c %s coarse.avi)" -lt "$(stat -c %s trq4.avi)"
for depth in 8 16 32; do
  "$TAVRIN" encode clip.mkv "d$depth.avi" --depth "$depth" -q
  run encode "d$depth.avi" "d$depth-again.mkv" -q
  check "a TRQ4 file made from $depth-bit pictures is read back ($RC)" \
    test "$RC" -eq 0 -a "$(probe "d$depth-again.mkv" stream=codec_tag_string v:0)" = trq4
done
# Strongly coloured corners: the source's pictures are all drawn, whatever a player does.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=64x48:r=25" -frames:v 6 -pix_fmt yuv420p loud.y4m
"$TAVRIN" encode loud.y4m loud.avi --exact -q 2>/dev/null
run encode loud.avi loud-raw.avi --codec i420 --exact -q
"$TAVRIN" decode loud.avi loud.y4m -y -q 2>/dev/null
p=$(psnr loud.y4m loud-raw.avi)
check "pictures the corner check refuses are drawn as the source of an encode ($p dB)" \
  sh -c '[ "$1" -eq 0 ] && awk -v p="$2" "BEGIN { exit !(p > 30) }"' - "$RC" "$p"
# YVU9 of 50 rows: ffmpeg lays out its chroma otherwise and reads none of its frames.
make_clip clip50.mkv 4 64x50
"$TAVRIN" encode clip50.mkv yvu9.avi --codec yvu9 -q
run encode yvu9.avi yvu9-again.avi --codec i420 -q
check "a YVU9 file of 50 rows is read through its codec ($RC, $(probe yvu9-again.avi stream=nb_frames v:0) frames)" \
  test "$RC" -eq 0 -a "$(probe yvu9-again.avi stream=nb_frames v:0)" = 4
run encode trq4.avi part.avi -ss 0.2 --frames 3 --codec yuy2 -q
check "-ss and --frames on a TRQ4 source" test "$RC" -eq 0 -a "$(probe part.avi stream=nb_frames v:0)" = 3
# Frame 3 cut short: the others are kept, exit 3.
cp trq4.avi mid.avi
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
movi=$(grep -obUaP 'movi' mid.avi | head -1 | cut -d: -f1)
entry=$(( $(grep -obUaP 'idx1' mid.avi | tail -1 | cut -d: -f1) + 8 + 16 * 3 ))
chunk=$(( movi + $(u32 mid.avi $((entry + 8))) ))
printf '\144\000\000\000' | dd of=mid.avi bs=1 seek=$((chunk + 4)) conv=notrunc status=none
run encode mid.avi mid-again.avi -q
check "a TRQ4 source with a damaged frame: exit 3, the others kept ($RC)" \
  test "$RC" -eq 3 -a "$(probe mid-again.avi stream=nb_frames v:0)" -ge 9

# ---- decode into MP4 and WebM ---------------------------------------------------------
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=48x32:r=25,format=yuv444p,pad=64:48:8:8:gray" \
  -f lavfi -i "sine=f=440:r=44100" -t 1 -pix_fmt yuv420p -c:a pcm_s16le pcm.avi
"$TAVRIN" encode pcm.avi pcm-trq4.avi -q
run decode pcm-trq4.avi out.mp4 -q
check "decode into MP4 with PCM audio: AAC audio, 4:2:0 H.264 ($RC: $(probe out.mp4 stream=codec_name,profile,pix_fmt | tr '\n' ' '))" \
  test "$RC" -eq 0 -a "$(probe out.mp4 stream=codec_name a:0)" = aac -a \
  "$(probe out.mp4 stream=pix_fmt v:0)" = yuv420p -a "$(probe out.mp4 stream=profile v:0)" = High
check "the conversion to AAC is said" grep -q "MP4 container cannot hold pcm_s16le audio.*converted to AAC" err.txt
d=$(probe out.mp4 stream=duration a:0)
check "the AAC audio lasts as long as the source's ($d s)" awk -v d="$d" 'BEGIN { exit !(d > 0.95 && d < 1.1) }'
run decode pcm-trq4.avi out.webm -q
check "decode into WebM: Opus or Vorbis audio ($RC: $(probe out.webm stream=codec_name | tr '\n' ' '))" \
  sh -c '[ "$1" -eq 0 ] && case "$2" in opus|vorbis) true ;; *) false ;; esac' - "$RC" "$(probe out.webm stream=codec_name a:0)"
run decode pcm-trq4.avi out.mkv -q
check "Matroska stays lossless with its PCM copied" \
  test "$RC" -eq 0 -a "$(probe out.mkv stream=codec_name v:0)" = ffv1 -a "$(probe out.mkv stream=codec_name a:0)" = pcm_s16le

# ---- standard input -------------------------------------------------------------------
run encode - stdin-dash.avi -q < pcm.avi
check "encode reads an AVI on standard input ($RC)" test "$RC" -eq 0 -a "$(probe stdin-dash.avi stream=nb_frames v:0)" = 25
run encode pipe:0 stdin-pipe.avi -q < pcm.avi
check "- and pipe:0 are the same" cmp -s stdin-dash.avi stdin-pipe.avi
ffmpeg -nostdin -v error -i clip.mkv -f yuv4mpegpipe - | "$TAVRIN" encode - stdin-y4m.avi -q
check "Y4M on standard input still works" test "$(probe stdin-y4m.avi stream=nb_frames v:0)" = 10
run decode - stdin.y4m -q < trq4.avi
check "decode reads standard input too ($RC)" test "$RC" -eq 0 -a "$(frames stdin.y4m)" = 10
mkdir seq
ffmpeg -nostdin -v error -i clip.mkv seq/p_%03d.png
run encode seq/p_%03d.png seq5.avi -framerate 5 -q
check "-framerate sets a picture sequence's rate ($(probe seq5.avi stream=r_frame_rate v:0), $(probe seq5.avi stream=duration v:0) s)" \
  test "$RC" -eq 0 -a "$(probe seq5.avi stream=r_frame_rate v:0)" = 5/1 -a "$(probe seq5.avi stream=nb_frames v:0)" = 10
run encode clip.mkv rated.avi -framerate 5 -q
check "-framerate on a file that tells its own rate is said to be ignored" \
  sh -c '[ "$1" -eq 0 ] && grep -q "framerate is ignored" err.txt' - "$RC"

# ---- subtitles and interlacing --------------------------------------------------------
printf '1\n00:00:00,000 --> 00:00:00,200\nhello\n\n2\n00:00:00,200 --> 00:00:00,400\nworld\n' > s.srt
ffmpeg -nostdin -v error -y -i clip.mkv -i s.srt -c:v ffv1 -c:s srt sub.mkv
run encode sub.mkv sub-trq4.mkv -q
check "encode copies subtitles into Matroska" test "$RC" -eq 0 -a "$(probe sub-trq4.mkv stream=codec_name s:0)" = subrip
run encode sub.mkv sub-an.mkv -an -q
check "-an keeps the subtitles" test "$(probe sub-an.mkv stream=codec_name s:0)" = subrip
run decode sub-trq4.mkv sub-back.mkv -q
check "decode copies them on, text and times kept" \
  sh -c 'ffmpeg -nostdin -v error -i sub-back.mkv -map 0:s -f srt - | grep -q "00:00:00,200 --> 00:00:00,400"'
run encode sub.mkv sub.avi -q
check "an AVI output names the subtitles it leaves out" grep -q "subtitle stream 1 (subrip) is left out" err.txt
run decode sub-trq4.mkv sub_%03d.png -q
check "a PNG sequence output says so too" grep -q "holds no subtitles" err.txt
ffmpeg -nostdin -v error -y -i clip.mkv -vf setfield=tff -flags +ilme+ildct -c:v ffv1 -field_order tt il.mkv
run encode il.mkv il-trq4.mkv -q
check "an interlaced source is said to be coded as frames" grep -q "interlaced (top field first).*coded as whole frames" err.txt
check "and its Matroska output is tagged with its field order" test "$(probe il-trq4.mkv stream=field_order v:0)" = tt
run decode il-trq4.mkv il-back.y4m -q
check "decode tags the field order where the output holds it (Y4M)" sh -c 'head -c 80 il-back.y4m | grep -q " It "'

# ---- info --json ----------------------------------------------------------------------
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=64x48:r=25" \
  -vf "setpts='if(lt(N,10),N*0.04,0.4+(N-10)*0.09)/TB'" -frames:v 20 -c:v ffv1 -fps_mode passthrough vfr.mkv
"$TAVRIN" info --json pcm-trq4.avi vfr.mkv > info.json
if command -v python3 >/dev/null 2>&1; then
  check "info --json: numbers, fractions, nulls, PCM by name, variable rate marked" python3 - info.json <<'EOF'
import json, sys
files = json.load(open(sys.argv[1]))
avi, vfr = files[0]["stream_list"], files[1]["stream_list"]
video, audio = avi[0], avi[1]
assert video["width"] == 64 and video["height"] == 48, video
assert "size" not in video
assert video["frame_rate"] == "25/1", video["frame_rate"]
assert video["pixel_format"] is None and video["colour_matrix"] is None, video
assert video["variable_frame_rate"] is False
assert audio["codec"] == "pcm_s16le" and audio["fourcc"] is None and audio["format_tag"] == 1, audio
assert vfr[0]["variable_frame_rate"] is True, vfr[0]
EOF
fi

# ---- wording ------------------------------------------------------------------------
run encode clip.mkv one.avi --frames 1 --codec i420
check "one frame is '1 frame'" grep -q "wrote one.avi: 1 frame 64x48 I420" err.txt
run decode one.avi one.y4m
check "decode says '1 frame' too" grep -q "decoded 1 frame 64x48 I420" err.txt
: > names.txt
for codec in trq4 i420 yuy2 yvu9; do
  "$TAVRIN" encode loud.y4m "n-$codec.avi" --codec "$codec" --quality 5000 --exact 2>>names.txt
  "$TAVRIN" decode "n-$codec.avi" null 2>>names.txt
done
check "codec names are in capitals in every message" \
  sh -c '! grep -E "(^|[^/.a-z_-])(trq4|i420|yuy2|yvu9)([^/.a-z_]|$)" names.txt && grep -q "the I420 codec has no quality" names.txt'
expect_fail 2 'depth 8.*TRQ4' "--depth 8 with a raw codec is a usage error" -- \
  encode clip.mkv x.avi --depth 8 --codec yuy2

finish
