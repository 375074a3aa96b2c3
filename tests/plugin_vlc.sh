#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The VLC module in VLC's own program: cvlc plays TRQ4 files of every depth with the
# module found on VLC_PLUGIN_PATH and logs no error, and a transcode to raw RGB through
# VLC's --sout chain of the module's RGB (--tavrin-chroma=RGB) gives the pictures
# `tavrin decode` gives, byte for byte; TRQ4
# Matroska files play too, and the pixel shape of both containers is shown.
#   plugin_vlc.sh TAVRIN PLUGIN_DIR
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/cli_lib.sh" "$1"
need cvlc ffmpeg
source "$HERE/plugin_lib.sh"
if [ -n "$PRELOAD" ]; then
  # VLC hangs at start-up with the sanitizer runtime preloaded, with or without our
  # module; the module decodes through the same session as the GStreamer element, which
  # the sanitizer stage runs.
  echo "SKIP: VLC does not start with the sanitizer runtime preloaded"
  exit 77
fi

if why=$(vlc_foreign_module); then
  echo "SKIP: $why"
  exit 77
fi

W=352 H=288 FRAMES=12
FRAME_BYTES=$((W * H * 3))
make_clip src.mp4 "$FRAMES"

vlc_setup "$2"

for depth in 8 16 24 32; do
  f="d$depth"
  "$TAVRIN" encode src.mp4 "$f.avi" --depth "$depth" --quiet
  "$TAVRIN" decode "$f.avi" "$f.ref.rgb" --driver-rgb --vcodec rawvideo --pix-fmt rgb24 --quiet

  # ---- playing: every frame decoded by our module, no error -------------------------
  vlc "$f.play.log" --vout dummy "$WORK/$f.avi"
  rc=$?
  count=$(sed -n 's/.*tavrin: decoded \([0-9]*\) TRQ4 frames, 0 damaged.*/\1/p' "$f.play.log")
  if [ "$rc" -eq 0 ] && grep -q 'using video decoder module "tavrin"' "$f.play.log" &&
    [ "$count" = "$FRAMES" ] && [ -z "$(errors "$f.play.log")" ]; then
    ok "cvlc plays the $depth-bit file: $count frames decoded by the tavrin module, no error"
  else
    bad "cvlc, $depth-bit: exit $rc, '${count:-no}' frames, $(errors "$f.play.log" | head -3)"
  fi

  # ---- transcoding to raw RGB: the pictures of tavrin decode ------------------------
  # VLC's transcoder hands the encoder every picture but the last one of the input
  # (it does so with VLC's own decoders too, e.g. for MJPEG): the pictures it writes are
  # compared with the first ones of tavrin decode, and at most that last one may lack.
  rm -f out/"$f.rgb"
  vlc "$f.sout.log" "$WORK/$f.avi" --tavrin-chroma=RGB \
    --sout "#transcode{vcodec=RV24}:std{access=file,mux=dummy,dst=$WORK/out/$f.rgb}"
  got=$(stat -c %s "out/$f.rgb" 2>/dev/null || echo 0)
  frames=$((got / FRAME_BYTES))
  if [ "$frames" -ge $((FRAMES - 1)) ] && [ $((got % FRAME_BYTES)) -eq 0 ] &&
    cmp -s "out/$f.rgb" <(head -c "$got" "$f.ref.rgb"); then
    ok "VLC transcode to RV24, $depth-bit: $frames frames, md5 $(md5sum <"out/$f.rgb" | cut -c1-32), identical to tavrin decode"
  else
    bad "VLC transcode, $depth-bit: $got bytes ($frames frames) differ from tavrin decode; $(errors "$f.sout.log" | head -3)"
  fi
done

# ---- a damaged frame is reported and skipped; playback goes on ----------------------
cp d24.avi damaged.avi
movi=$(grep -obUa 'movi' damaged.avi | head -1 | cut -d: -f1)
offset=$(grep -obUa '00dc' damaged.avi | cut -d: -f1 | awk -v m="$movi" '$1 > m' | sed -n 4p)
printf '\x07' | dd of=damaged.avi bs=1 seek=$((offset + 8)) conv=notrunc status=none
vlc damaged.log --vout dummy "$WORK/damaged.avi"
rc=$?
if [ "$rc" -eq 0 ] && grep -q 'damaged TRQ4 frame 3 skipped' damaged.log &&
  grep -q "decoded $((FRAMES - 1)) TRQ4 frames, 1 damaged" damaged.log; then
  ok "damaged frame 3: $(grep -o 'damaged TRQ4 frame 3 skipped.*' damaged.log), the others played"
else
  bad "damaged frame: exit $rc, $(grep -i 'tavrin' damaged.log | tail -3)"
fi

# ---- Matroska and the pixel shape: VLC's own demuxers give both -----------------------
ffmpeg -nostdin -v error -y -i src.mp4 -vf setsar=16/15 sar.mp4
for f in sar.mkv sar.avi; do
  "$TAVRIN" encode sar.mp4 "$f" --quiet
  vlc "$f.log" --vout dummy "$WORK/$f"
  if grep -q "decoded $FRAMES TRQ4 frames, 0 damaged" "$f.log" &&
    grep -q 'original format sz 352x288.*sar 16:15' "$f.log"; then
    ok "cvlc plays $f: $FRAMES frames decoded by the tavrin module, shown at 16:15"
  else
    bad "cvlc, $f: $(grep -m1 'original format' "$f.log") $(errors "$f.log" | head -2)"
  fi
done

finish
