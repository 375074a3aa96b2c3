#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tavrindec in GStreamer's own programs: it loads cleanly, decodes TRQ4 files made by
# `tavrin encode` byte for byte as `tavrin decode` does (every depth, both quality
# modes), is found by uridecodebin and playbin by itself, seeks exactly, and reports a
# damaged frame (going on) and a truncated file (ending at the end of the stream with a
# warning, as a raw file cut short ends).
#   plugin_gstreamer.sh TAVRIN PLUGIN_DIR [SEEK_PROGRAM]
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/cli_lib.sh" "$1"
PLUGIN_DIR="$2"
SEEK="${3:-}"
need gst-launch-1.0 gst-inspect-1.0 ffmpeg
source "$HERE/plugin_lib.sh"
gst_setup "$PLUGIN_DIR"

W=352 H=288 FRAMES=12
FRAME_BYTES=$((W * H * 3))
make_clip src.mp4 "$FRAMES"

# `tavrin decode --driver-rgb` as packed RGB rows (the RGB the plugin gives): the reference
# every pipeline is held to.
reference() {  # reference IN.avi OUT.rgb
  "$TAVRIN" decode "$1" "$2" --driver-rgb --vcodec rawvideo --pix-fmt rgb24 --quiet
}
# The element's RGB formats: downstream that takes only these gets the codec's RGB (it
# prefers the codec's YCbCr planes, which plugin_ycbcr.sh holds to the codec's).
RGB_CAPS='video/x-raw,format={BGR,BGRx,RGB15,RGB8P}'
to_rgb() {  # to_rgb OUT.rgb ELEMENTS... : the pipeline's RGB pictures as packed RGB rows
  local out="$1"; shift
  gst "$@" ! "$RGB_CAPS" ! videoconvert ! video/x-raw,format=RGB ! filesink location="$out"
}
same() {  # same WHAT GOT WANT: byte for byte, with frame count and checksum as proof
  local frames=$(($(stat -c %s "$2") / FRAME_BYTES))
  if [ -s "$2" ] && cmp -s "$2" "$3"; then
    ok "$1: $frames frames, md5 $(md5sum <"$2" | cut -c1-32), identical to tavrin decode"
  else
    bad "$1: $frames frames ($(stat -c %s "$3") bytes wanted) differ from tavrin decode"
  fi
}

# ---- the plugin loads without a warning ---------------------------------------------
GST_DEBUG='*:2' gst gst-inspect-1.0 tavrindec >inspect.txt 2>inspect.err
if [ $? -eq 0 ] && [ ! -s inspect.err ] && grep -q 'Rank *primary' inspect.txt &&
  grep -q 'corner-check' inspect.txt; then
  ok "gst-inspect-1.0 loads tavrindec (rank primary, corner-check property), no warning"
else
  bad "gst-inspect-1.0 tavrindec: $(cat inspect.err | head -5)"
fi

# ---- byte identity at every depth and both modes ------------------------------------
for depth in 8 16 24 32; do
  for quality in 3000 10000; do
    f="d${depth}q${quality}"
    "$TAVRIN" encode src.mp4 "$f.avi" --depth "$depth" --quality "$quality" --quiet
    reference "$f.avi" "$f.ref.rgb"
    to_rgb "$f.gst.rgb" filesrc location="$f.avi" ! avidemux ! tavrindec
    same "filesrc ! avidemux ! tavrindec, depth $depth quality $quality" "$f.gst.rgb" "$f.ref.rgb"
  done
done

# ---- the codec writes the buffer the element pushes, with no copy -------------------
inplace=""
for f in d8q3000 d16q10000 d24q10000 d32q10000; do
  GST_DEBUG=tavrindec:4 gst filesrc location="$f.avi" ! avidemux ! tavrindec ! "$RGB_CAPS" ! fakesink
  grep -q 'decoded in place' gst.log || inplace="$inplace $f"
done
GST_DEBUG=tavrindec:4 gst filesrc location=d24q10000.avi ! avidemux ! tavrindec corner-check=true ! \
  "$RGB_CAPS" ! fakesink
if [ -z "$inplace" ] && grep -q 'decoded, then copied' gst.log; then
  ok "every RGB depth decoded in place into the pushed buffer (copied only with corner-check, which keeps the last picture)"
else
  bad "not decoded in place:${inplace:- (corner-check=true)}"
fi

# ---- what players use finds the element by itself -----------------------------------
# (uridecodebin links downstream once the element's caps are set: it then chooses RGB.)
to_rgb uri.rgb uridecodebin uri="file://$WORK/d24q10000.avi"
same "uridecodebin (no element named)" uri.rgb d24q10000.ref.rgb
to_rgb uri8.rgb uridecodebin uri="file://$WORK/d8q3000.avi"
same "uridecodebin on an 8-bit file" uri8.rgb d8q3000.ref.rgb
# native-video: no converter of playbin's own in front of the sink, which takes only RGB.
gst playbin uri="file://$WORK/d16q10000.avi" flags=video+native-video \
  video-sink="capsfilter caps=$RGB_CAPS ! videoconvert ! video/x-raw,format=RGB ! filesink location=playbin.rgb"
same "playbin" playbin.rgb d16q10000.ref.rgb

# ---- our own caps, for pipelines that know the stream format ------------------------
to_rgb caps.rgb filesrc location=d32q10000.avi ! avidemux ! \
  capssetter replace=true caps="video/x-tavrin-trq4,width=$W,height=$H,framerate=25/1,depth=32" ! tavrindec
same "video/x-tavrin-trq4 caps" caps.rgb d32q10000.ref.rgb

# ---- downstream chooses the depth -----------------------------------------------------
# The codec writes 24- and 32-bit RGB of the same colours, so a 24-bit file decoded to
# BGRx because downstream asks for it gives the same pictures.
to_rgb bgrx.rgb filesrc location=d24q10000.avi ! avidemux ! tavrindec ! video/x-raw,format=BGRx
same "24-bit file decoded to BGRx for downstream" bgrx.rgb d24q10000.ref.rgb
gst filesrc location=d24q10000.avi ! avidemux ! tavrindec ! video/x-raw,format=RGB15 ! \
  filesink location=rgb15.raw
frames=$(($(stat -c %s rgb15.raw) / (W * H * 2)))
if [ "$frames" -eq "$FRAMES" ]; then
  ok "24-bit file decoded to RGB15 for downstream: $frames frames"
else
  bad "24-bit file to RGB15: $frames frames, $(grep -m2 ERROR gst.log)"
fi

# ---- seeking lands on the frame asked for -------------------------------------------
if [ -n "$SEEK" ]; then
  for n in 0 5 11; do
    dd if=d24q10000.ref.rgb of=want.rgb bs="$FRAME_BYTES" skip="$n" count=1 status=none
    gst "$SEEK" "$WORK/d24q10000.avi" "$n" seek.rgb >seek.txt
    same "seek to frame $n ($(cat seek.txt))" seek.rgb want.rgb
  done
else
  echo "note: the seek test needs gstreamer-app-1.0's development files"
fi

# ---- the corner check, on request ---------------------------------------------------
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=red:s=${W}x${H}:r=25" -frames:v 3 red.mp4
"$TAVRIN" encode red.mp4 red.avi --quiet --exact  # the corners as they are
to_rgb red-on.rgb filesrc location=red.avi ! avidemux ! tavrindec corner-check=true
to_rgb red-off.rgb filesrc location=red.avi ! avidemux ! tavrindec
if [ -s red-on.rgb ] && cmp -s red-on.rgb <(head -c "$(stat -c %s red-on.rgb)" /dev/zero) &&
  [ -s red-off.rgb ] && ! cmp -s red-off.rgb red-on.rgb; then
  ok "strongly coloured corners: drawn by default, left undrawn (black) with corner-check=true"
else
  bad "corner-check does not switch the codec's corner check"
fi

# ---- a damaged frame: a warning, and playback goes on -------------------------------
cp d24q10000.avi damaged.avi
# Frame 3's mode word becomes 7, which no TRQ4 frame has.
movi=$(grep -obUa 'movi' damaged.avi | head -1 | cut -d: -f1)
offset=$(grep -obUa '00dc' damaged.avi | cut -d: -f1 | awk -v m="$movi" '$1 > m' | sed -n 4p)
printf '\x07' | dd of=damaged.avi bs=1 seek=$((offset + 8)) conv=notrunc status=none
to_rgb damaged.rgb filesrc location=damaged.avi ! avidemux ! tavrindec
rc=$?
frames=$(($(stat -c %s damaged.rgb) / FRAME_BYTES))
if [ "$rc" -eq 0 ] && grep -q 'damaged TRQ4 frame was skipped' gst.log && [ "$frames" -eq $((FRAMES - 1)) ] &&
  cmp -s <(head -c $((3 * FRAME_BYTES)) damaged.rgb) <(head -c $((3 * FRAME_BYTES)) d24q10000.ref.rgb); then
  ok "damaged frame 3: warned ($(grep -o 'frame [0-9]*: .*' gst.log | head -1)), $frames frames played"
else
  bad "damaged frame: exit $rc, $frames frames, log: $(grep -i 'warn\|err' gst.log | head -3)"
fi

# ---- a truncated file ends as a raw one does: end of stream, one warning ------------
size=$(stat -c %s d24q10000.avi)
for keep in $((size * 2 / 3)) 6000; do
  head -c "$keep" d24q10000.avi >cut.avi
  to_rgb cut.rgb filesrc location=cut.avi ! avidemux ! tavrindec
  rc=$?
  got=$(stat -c %s cut.rgb)
  if [ "$rc" -eq 0 ] && grep -q 'Got EOS' gst.log && ! grep -q 'ERROR' gst.log &&
    [ "$(grep -c 'WARNING' gst.log)" -eq 1 ] && grep -q 'WARNING.*The TRQ4 file is truncated' gst.log &&
    cmp -s cut.rgb <(head -c "$got" d24q10000.ref.rgb); then
    ok "file cut to $keep bytes: end of stream after $((got / FRAME_BYTES)) intact frames, one warning ($(grep -m1 -o 'stream ends at.*' gst.log))"
  else
    bad "file cut to $keep bytes: exit $rc, log: $(grep -m3 'WARN\|ERR' gst.log)"
  fi
done

finish
