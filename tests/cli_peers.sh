#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AVIs tavrin writes, read by real peers: ffprobe reports their FourCC, size and
# frame count; ffmpeg remuxes them with -c copy and tavrin decodes the copy to the same
# pixels; ffmpeg's own raw video decoder plays the I420, YUY2 and YVU9 files to pictures
# close to tavrin's decoding of them.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg ffprobe

FRAMES=10
make_clip clip.y4m $FRAMES

for codec in trq4 i420 yuy2 yvu9; do
  if ! "$TAVRIN" encode clip.y4m "$codec.avi" --codec "$codec" -q 2>err.txt; then
    bad "$codec: encode: $(cat err.txt)"; continue
  fi
  tag=$(echo "$codec" | tr a-z A-Z); [ "$codec" = trq4 ] && tag=trq4
  probe=$(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=codec_tag_string,width,height,nb_frames,nb_read_packets -of csv=p=0 "$codec.avi")
  check "$codec: ffprobe reports $probe" test "$probe" = "$tag,352,288,$FRAMES,$FRAMES"

  ffmpeg -nostdin -v error -y -i "$codec.avi" -c copy "remux-$codec.avi"
  if "$TAVRIN" decode "$codec.avi" "a-$codec.y4m" -q 2>err.txt &&
     "$TAVRIN" decode "remux-$codec.avi" "b-$codec.y4m" -q 2>>err.txt; then
    check "$codec: the ffmpeg -c copy remux decodes to the same pixels" cmp -s "a-$codec.y4m" "b-$codec.y4m"
  else
    bad "$codec: decode: $(cat err.txt)"; continue
  fi

  if [ "$codec" != trq4 ]; then
    "$TAVRIN" decode "$codec.avi" "t-$codec.mkv" -q
    p=$(psnr "$codec.avi" "t-$codec.mkv")
    check "$codec: ffmpeg's raw video decoder plays it close to tavrin's decode (PSNR $p dB > 35)" \
      awk -v p="$p" 'BEGIN { exit !(p > 35) }'
  fi
done

# (An AVI written under Wine through AVIFile with the TRQ4 codec is decoded by tavrin
# in the Wine tests, scripts/wine-test.sh, and compared with the DLL's own pictures.)

finish
