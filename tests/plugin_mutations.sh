#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mutated TRQ4 files through tavrindec: AVI and Matroska files made by `tavrin encode`
# (one of each with a pixel shape: an AVI video properties header, a Matroska display
# size) are cut short at random places and have random bytes changed (in the headers the
# element reads, in the frames and in the chunk or element sizes), then played by
# filesrc ! avidemux (or matroskademux) ! tavrindec, into each of the element's kinds of
# picture in turn: Y41B, I420 and RGB (at 180x100 GStreamer pads the planes' rows, so
# Y41B's chroma is spread into padded rows and I420 is copied).
# Every run must end by itself, with success or GStreamer's error, never by a signal, a
# hang or a sanitizer report. Bounded: MUTATIONS runs of at most 20 seconds each, from a
# fixed seed so that a failure repeats.
#   plugin_mutations.sh TAVRIN PLUGIN_DIR [MUTATIONS] [SEED]
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/cli_lib.sh" "$1"
need gst-launch-1.0 ffmpeg
source "$HERE/plugin_lib.sh"
gst_setup "$2"
MUTATIONS="${3:-160}"
RANDOM="${4:-15}"

make_clip src.mp4 4 176x144
"$TAVRIN" encode src.mp4 d24.avi --quiet
"$TAVRIN" encode src.mp4 d8.avi --depth 8 --quality 3000 --quiet
ffmpeg -nostdin -v error -y -i src.mp4 -vf setsar=16/15 sar.mp4
"$TAVRIN" encode sar.mp4 sar.avi --quiet
"$TAVRIN" encode sar.mp4 sar.mkv --depth 32 --quiet
make_clip odd.mp4 3 180x100
"$TAVRIN" encode odd.mp4 odd.avi --quiet
bases=(d24.avi d8.avi sar.avi sar.mkv odd.avi)
pictures=(video/x-raw,format=Y41B video/x-raw,format=I420 'video/x-raw,format={BGR,BGRx,RGB15,RGB8P}')

# Byte offset of the first occurrence of a pattern of bytes (grep -P escapes) in a file.
find_bytes() { LC_ALL=C grep -obUaP "$2" "$1" | head -1 | cut -d: -f1; }
# A random number below $1, from two draws (files are larger than $RANDOM's range).
below() { echo $(((RANDOM * 32768 + RANDOM) % $1)); }
poke() {  # poke FILE OFFSET BYTE
  printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

crashes=0 ends_ok=0 ends_error=0
for ((i = 0; i < MUTATIONS; i++)); do
  base=${bases[$((i / 4 % 5))]}
  picture=${pictures[$((i / 20 % 3))]}
  size=$(stat -c %s "$base")
  cp "$base" m.file
  if [ "${base##*.}" = avi ]; then
    demux=avidemux
    movi=$(find_bytes "$base" 'movi')
    headers=$(($(find_bytes "$base" 'strf') + 48))  # the RIFF, list, avih, strh and strf fields
    [ "$base" = sar.avi ] && headers=$(($(find_bytes "$base" 'vprp') + 44))
    sized=$(grep -obUa '00dc' "$base" | cut -d: -f1 | awk -v m="$movi" '$1 > m' | sed -n 2p)
  else
    demux=matroskademux
    movi=$(find_bytes "$base" '\x1f\x43\xb6\x75')  # the first Cluster
    headers=$movi                                # the EBML header, Info and Tracks
    sized=$movi
  fi
  case $((i % 4)) in
    0) keep=$(below "$size"); what="cut to $keep bytes"; head -c "$keep" "$base" >m.file ;;
    1) what="header bytes changed"
       for _ in 1 2 3; do poke m.file "$(below "$headers")" "$(below 256)"; done ;;
    2) what="frame bytes changed"
       for _ in 1 2 3 4 5 6; do poke m.file $((movi + $(below $((size - movi))))) "$(below 256)"; done ;;
    3) what="a chunk or element size changed"
       poke m.file $((sized + 4 + $(below 4))) "$(below 256)" ;;
  esac
  # gst-launch-1.0 itself now and then hangs after avidemux refuses a broken header, with
  # no decoder in the pipeline at all (a few runs in a hundred): a run that times out is
  # tried again, and only one that hangs three times counts.
  for _ in 1 2 3; do
    with_plugin timeout -k 5 20 gst-launch-1.0 -q filesrc location=m.file ! "$demux" ! tavrindec ! \
      "$picture" ! fakesink >run.log 2>&1
    rc=$?
    [ "$rc" -ne 124 ] && break
  done
  if [ "$rc" -ge 124 ] || grep -q 'AddressSanitizer\|runtime error:\|LeakSanitizer' run.log; then
    crashes=$((crashes + 1))
    cp m.file "/tmp/tavrin-mutation-$i.${base##*.}" 2>/dev/null
    bad "mutation $i ($base to $picture, $what): exit $rc, kept as /tmp/tavrin-mutation-$i.${base##*.}: $(grep -m3 'ERROR\|error' run.log)"
  elif [ "$rc" -eq 0 ]; then
    ends_ok=$((ends_ok + 1))
  else
    ends_error=$((ends_error + 1))
  fi
done
if [ "$crashes" -eq 0 ]; then
  ok "$MUTATIONS mutated files (seed ${4:-15}): $ends_ok played to the end, $ends_error ended with an error, none crashed or hung"
fi
finish
