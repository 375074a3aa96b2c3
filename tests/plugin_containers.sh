#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tavrindec on what other containers and headers give it: a TRQ4 Matroska file (which
# matroskademux hands on as video/x-unknown, codec-id=V_MS/VFW/FOURCC, fourcc=trq4, with
# no size) plays in playbin byte for byte as `tavrin decode --driver-rgb` decodes it, and the pixel
# shape of an AVI's video properties header and of Matroska's display size reaches the
# caps as pixel-aspect-ratio.
#   plugin_containers.sh TAVRIN PLUGIN_DIR
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/cli_lib.sh" "$1"
need gst-launch-1.0 ffmpeg
source "$HERE/plugin_lib.sh"
gst_setup "$2"

make_clip src.mp4 6 176x144
ffmpeg -nostdin -v error -y -i src.mp4 -vf setsar=16/15 sar.mp4

# ---- a TRQ4 Matroska file in playbin -------------------------------------------------
# The element's RGB: playbin's own converters left out, a sink that takes only RGB (the
# element prefers its YCbCr planes, which plugin_ycbcr.sh holds to the codec's).
for depth in 24 8; do
  "$TAVRIN" encode src.mp4 "d$depth.mkv" --depth "$depth" --quiet
  "$TAVRIN" decode "d$depth.mkv" "d$depth.ref.rgb" --driver-rgb --vcodec rawvideo --pix-fmt rgb24 --quiet
  gst playbin uri="file://$WORK/d$depth.mkv" audio-sink=fakesink \
    flags=video+native-video video-sink="capsfilter caps=video/x-raw,format={BGR,BGRx,RGB15,RGB8P} ! videoconvert ! video/x-raw,format=RGB ! filesink location=d$depth.gst.rgb"
  rc=$?
  if [ "$rc" -eq 0 ] && [ -s "d$depth.gst.rgb" ] && cmp -s "d$depth.gst.rgb" "d$depth.ref.rgb"; then
    ok "playbin plays a $depth-bit TRQ4 .mkv: $(($(stat -c %s "d$depth.gst.rgb") / (176 * 144 * 3))) frames identical to tavrin decode"
  else
    bad "playbin, $depth-bit TRQ4 .mkv: exit $rc, $(grep -m2 'ERROR\|WARN' gst.log)"
  fi
done

# ---- the pixel shape ------------------------------------------------------------------
"$TAVRIN" encode sar.mp4 sar.avi --quiet
"$TAVRIN" encode sar.mp4 sar.mkv --quiet
"$TAVRIN" encode src.mp4 square.avi --quiet
for f in sar.avi:16/15 sar.mkv:16/15 square.avi:1/1; do
  file=${f%%:*} want=${f#*:}
  gst timeout -k 10 120 gst-launch-1.0 -v uridecodebin uri="file://$WORK/$file" ! fakesink >gst.log 2>&1
  got=$(grep 'fakesink0.GstPad:sink: caps' gst.log | grep -o 'pixel-aspect-ratio=(fraction)[0-9/]*' |
    tail -1 | cut -d')' -f2)
  if [ "$got" = "$want" ]; then
    ok "$file: pixel-aspect-ratio $got, as its headers give it"
  else
    bad "$file: pixel-aspect-ratio '${got:-none}' where its headers give $want"
  fi
done

finish
