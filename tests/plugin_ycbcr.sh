#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The plugins hand players the codec's own YCbCr planes: tavrindec offers Y41B (TRQ4's
# planes without loss, each chroma row for both lines of its block) and the codec's
# I420 before RGB, and takes them wherever downstream does (direct pipelines,
# uridecodebin, playbin, AVI and Matroska), in GStreamer's strides at any TRQ4 size; the
# VLC module gives I411 (or I420 when asked). Every picture is held byte for byte to the
# planes `tavrin decode` writes: the codec's reconstruction, as Y4M yuv411p (TRQ4's
# planes) and yuv420p (the codec's I420).
#   plugin_ycbcr.sh TAVRIN GST_PLUGIN_DIR VLC_PLUGIN_DIR   (either folder may be "")
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/cli_lib.sh" "$1"
GST_DIR="$2"
VLC_DIR="$3"
need ffmpeg python3
source "$HERE/plugin_lib.sh"

make_clip src.mp4 6 352x288
make_clip odd.mp4 4 180x100  # chroma rows of 45 and 90 samples: GStreamer pads them
ffmpeg -nostdin -v error -y -i src.mp4 -vf setsar=16/15 sar.mp4
"$TAVRIN" encode src.mp4 d24.avi --quiet
"$TAVRIN" encode src.mp4 d8.avi --depth 8 --quality 3000 --quiet
"$TAVRIN" encode odd.mp4 odd.avi --quiet
"$TAVRIN" encode sar.mp4 sar.mkv --depth 32 --quiet
"$TAVRIN" encode sar.mp4 sar.avi --depth 32 --quiet  # the same frames, for the reference
# The references: F.411 and F.420, the planes of every frame as packed raw frames.
for f in d24 d8 odd sar; do
  "$TAVRIN" decode "$f.avi" "$f.y4m" --quiet
  "$TAVRIN" decode "$f.avi" "$f-420.y4m" --pix-fmt yuv420p --quiet
  ffmpeg -nostdin -v error -y -i "$f.y4m" -c:v copy -f rawvideo "$f.411"
  ffmpeg -nostdin -v error -y -i "$f-420.y4m" -c:v copy -f rawvideo "$f.420"
  fmt=$(ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 "$f.y4m")
  [ "$fmt" = yuv411p ] || bad "tavrin decode $f.avi to Y4M gives $fmt, not TRQ4's planes as yuv411p"
done
chmod 644 ./*

# packed FORMAT W H IN OUT: GStreamer's pictures (rows at its default strides, planes at
# its offsets) with the padding left out.
packed() {
  python3 - "$@" <<'PY'
import sys
fmt, w, h, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
up = lambda v, n: (v + n - 1) // n * n
ys = up(w, 4)
if fmt == 'Y41B':
    cw, ch, cs = (w + 3) // 4, h, up(w, 16) // 4
else:
    cw, ch, cs = (w + 1) // 2, (h + 1) // 2, up(up(w, 2) // 2, 4)
frame = ys * (up(h, 2) if fmt == 'I420' else h) + 2 * cs * ch
data, out = open(src, 'rb').read(), bytearray()
for at in range(0, len(data) - frame + 1, frame):
    planes = [(at, ys, w, h), (at + frame - 2 * cs * ch, cs, cw, ch), (at + frame - cs * ch, cs, cw, ch)]
    for start, stride, width, rows in planes:
        for r in range(rows):
            out += data[start + r * stride:start + r * stride + width]
open(dst, 'wb').write(out)
PY
}
# same WHAT GOT WANT [PREFIX]: byte for byte (with PREFIX, GOT may lack WANT's last frame).
same() {
  if [ -s "$2" ] && { cmp -s "$2" "$3" || { [ -n "${4:-}" ] && cmp -s "$2" <(head -c "$(stat -c %s "$2")" "$3"); }; }; then
    ok "$1: $(stat -c %s "$2") bytes, md5 $(md5sum <"$2" | cut -c1-32), the planes of tavrin decode"
  else
    bad "$1: $(stat -c %s "$2" 2>/dev/null || echo no) bytes differ from tavrin decode's planes ($(stat -c %s "$3") bytes)"
  fi
}

if gst_part "$GST_DIR"; then
  # ---- direct pipelines: each format at a size GStreamer packs and one it pads -----------
  # file format size element-options what: the codec writes the pushed buffer itself
  # (Y41B's chroma then spread in place, into padded rows too) unless the I420 planes
  # are padded or the corner check keeps a picture of the session's own.
  for c in "d24 Y41B 352x288 none in-place" "d24 I420 352x288 none in-place" \
           "odd Y41B 180x100 none in-place" "odd I420 180x100 none copied" \
           "d24 Y41B 352x288 corner-check=true copied" "d8 Y41B 352x288 none in-place"; do
    set -- $c
    opts=${4#none}
    ref=$1.411; [ "$2" = I420 ] && ref=$1.420
    GST_DEBUG=tavrindec:4 gst filesrc location="$1.avi" ! avidemux ! tavrindec $opts ! \
      "video/x-raw,format=$2" ! filesink location="$1-$2.raw"
    want="decoded in place"; [ "$5" = copied ] && want="decoded, then copied"
    packed "$2" "${3%x*}" "${3#*x}" "$1-$2.raw" "$1-$2.planes"
    if grep -q "$2 pictures of stride [0-9]*: $want" gst.log; then
      same "$1.avi to $2 at $3${opts:+ ($opts)}, $want" "$1-$2.planes" "$ref"
    else
      bad "$1.avi to $2${opts:+ ($opts)}: not $want: $(grep -m2 'stride\|ERROR' gst.log)"
    fi
  done

  # ---- the planes are preferred, with their colours said --------------------------------
  GST_DEBUG=tavrindec:4 gst timeout -k 10 120 gst-launch-1.0 -v filesrc location=d24.avi ! \
    avidemux ! tavrindec ! videoconvert ! video/x-raw,format=RGB ! fakesink >gst.log 2>&1
  caps=$(grep -m1 'tavrindec0.GstPad:src: caps' gst.log)
  if grep -q 'decoding to Y41B' gst.log && [[ $caps == *format=\(string\)Y41B* ]] &&
    [[ $caps == *colorimetry=\(string\)bt601* ]] && [[ $caps == *chroma-site=\(string\)jpeg* ]]; then
    ok "Y41B taken where downstream converts anything, BT.601 with centred chroma"
  else
    bad "not Y41B before videoconvert: ${caps:-$(grep -m2 'decoding to\|ERROR' gst.log)}"
  fi
  # Downstream that takes no planes gets today's RGB, also when it is linked after the
  # element's caps are set (uridecodebin).
  gst filesrc location=d24.avi ! avidemux ! tavrindec ! video/x-raw,format=BGR ! filesink location=bgr.raw
  gst uridecodebin uri="file://$WORK/d24.avi" ! video/x-raw,format=BGR ! filesink location=uri-bgr.raw
  if [ -s bgr.raw ] && cmp -s bgr.raw uri-bgr.raw &&
    [ "$(stat -c %s bgr.raw)" -eq $((352 * 288 * 3 * 6)) ]; then
    ok "downstream taking only BGR gets every picture as BGR, from uridecodebin too"
  else
    bad "BGR only: $(stat -c %s bgr.raw uri-bgr.raw | tr '\n' ' ') bytes, $(grep -m2 ERROR gst.log)"
  fi

  # ---- what players use -----------------------------------------------------------------
  gst uridecodebin uri="file://$WORK/d24.avi" ! video/x-raw,format=Y41B ! filesink location=uri.raw
  same "uridecodebin to Y41B" uri.raw d24.411
  gst uridecodebin uri="file://$WORK/odd.avi" ! video/x-raw,format=I420 ! filesink location=uri-odd.raw
  packed I420 180 100 uri-odd.raw uri-odd.planes
  same "uridecodebin to I420 at 180x100" uri-odd.planes odd.420
  for f in d24.avi sar.mkv; do
    ref=${f%.*}.411; [ "$f" = sar.mkv ] && ref=sar.411
    GST_DEBUG=tavrindec:4 gst playbin uri="file://$WORK/$f" audio-sink=fakesink \
      video-sink="capsfilter caps=video/x-raw,format=Y41B ! filesink location=$f.raw"
    if grep -q 'decoding to Y41B' gst.log; then
      same "playbin plays $f as Y41B" "$f.raw" "$ref"
    else
      bad "playbin, $f: $(grep -m2 'decoding to\|ERROR' gst.log)"
    fi
  done
fi

if vlc_part "$VLC_DIR"; then
  # VLC's transcoder hands its encoder every picture but the last: at most that one lacks.
  for c in "d24 I411 none" "odd I411 none" "odd I420 --tavrin-chroma=I420" \
           "d8 I420 --tavrin-chroma=I420"; do
    set -- $c
    opts=${3#none}
    ref=$1.411; [ "$2" = I420 ] && ref=$1.420
    vlc "$1-$2.log" "$WORK/$1.avi" $opts \
      --sout "#transcode{vcodec=$2}:std{access=file,mux=dummy,dst=$WORK/out/$1-$2.raw}"
    if grep -q "source chroma: $2, destination $2" "$1-$2.log"; then
      same "VLC gives $1.avi as $2${opts:+ ($opts)}" "out/$1-$2.raw" "$ref" prefix
    else
      bad "VLC, $1.avi as $2: $(grep -m1 'source chroma' "$1-$2.log") $(errors "$1-$2.log" | head -2)"
    fi
  done
  vlc play.log --vout dummy "$WORK/sar.mkv"
  if grep -q 'Tavrin driver to I411' play.log && grep -q 'decoded 6 TRQ4 frames, 0 damaged' play.log &&
    grep -q 'original format sz 352x288.*sar 16:15' play.log && [ -z "$(errors play.log)" ]; then
    ok "cvlc plays a TRQ4 .mkv as I411 at 16:15, no error"
  else
    bad "cvlc, sar.mkv: $(grep -m2 'Tavrin driver\|original format' play.log) $(errors play.log | head -2)"
  fi
fi
finish
