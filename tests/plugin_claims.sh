#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a stream header claims costs the players nothing until a frame proves it: a 7 KB
# AVI whose headers claim 16384x16384 pictures over frames of 32x16 is played by
# GStreamer's and VLC's own programs with tavrindec and the VLC module in no more memory
# than a small file takes (every frame is reported too short, none is drawn), and one
# whose header claims a top-down 16000x-16000 stream is refused by both.
#   plugin_claims.sh TAVRIN GST_PLUGIN_DIR VLC_PLUGIN_DIR   (either folder may be "")
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/cli_lib.sh" "$1"
GST_DIR="$2"
VLC_DIR="$3"
need ffmpeg python3 /usr/bin/time
source "$HERE/plugin_lib.sh"

# Peak memory a player may take on these files: a 32x16 stream takes 11-60 MB, a
# 16384x16384 picture alone is 805 MB.
LIMIT_KB=300000

ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=32x16:r=25 -frames:v 4 -pix_fmt yuv420p s.mp4
"$TAVRIN" encode s.mp4 small.avi --quiet
claim() {  # claim OUT WIDTH HEIGHT: small.avi with its headers claiming WIDTH x HEIGHT
  python3 - small.avi "$@" <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
w, h = int(sys.argv[3]), int(sys.argv[4])
struct.pack_into('<ii', d, d.find(b'avih') + 40, w, abs(h))
struct.pack_into('<ii', d, d.find(b'strf') + 12, w, h)
open(sys.argv[2], 'wb').write(d)
PY
}
claim big.avi 16384 16384
claim flip.avi 16000 -16000
chmod 644 ./*.avi

if gst_part "$GST_DIR"; then
  gst /usr/bin/time -f %M -o rss.txt timeout -k 10 120 gst-launch-1.0 filesrc location=big.avi ! \
    avidemux ! tavrindec ! fakesink >gst.log 2>&1
  rc=$? rss=$(tail -1 rss.txt)
  if [ "$rc" -eq 0 ] && [ "$rss" -lt "$LIMIT_KB" ] &&
    grep -q 'frame needs' gst.log && ! grep -q 'ERROR' gst.log; then
    ok "GStreamer, 16384x16384 claimed over 32x16 frames: $rss KB at most, frames reported ($(grep -m1 -o 'the frame holds.*' gst.log))"
  else
    bad "GStreamer, 16384x16384 claimed: exit $rc, $rss KB (at most $LIMIT_KB wanted), $(grep -m2 'WARN\|ERROR' gst.log)"
  fi
  gst filesrc location=flip.avi ! avidemux ! tavrindec ! fakesink
  rc=$?
  if [ "$rc" -ne 0 ] && grep -q 'not a format the codec decodes' gst.log; then
    ok "GStreamer refuses a 16000x-16000 header ($(grep -m1 -o '16000x-16000.*' gst.log))"
  else
    bad "GStreamer, 16000x-16000: exit $rc, $(grep -m2 'ERROR' gst.log)"
  fi
fi

if vlc_part "$VLC_DIR"; then
  VLC_WRAP="/usr/bin/time -f %M -o $WORK/out/rss.txt" vlc big.log --vout dummy "$WORK/big.avi"
  rc=$? rss=$(tail -1 out/rss.txt)
  if [ "$rc" -eq 0 ] && [ "$rss" -lt "$LIMIT_KB" ] && grep -q 'frame needs' big.log; then
    ok "VLC, 16384x16384 claimed over 32x16 frames: $rss KB at most, frames reported ($(grep -m1 -o 'the frame holds.*' big.log))"
  else
    bad "VLC, 16384x16384 claimed: exit $rc, $rss KB (at most $LIMIT_KB wanted), $(errors big.log | head -2)"
  fi
  vlc flip.log --vout dummy "$WORK/flip.avi"
  if grep -q 'cannot decode this TRQ4 stream.*not a format the codec decodes' flip.log &&
    ! grep -q 'using video decoder module "tavrin"' flip.log; then
    ok "VLC refuses a 16000x-16000 header ($(grep -m1 -o 'cannot decode this TRQ4 stream.*' flip.log))"
  else
    bad "VLC, 16000x-16000: $(grep -m3 'tavrin' flip.log)"
  fi
fi
finish
