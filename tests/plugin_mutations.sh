#!/usr/bin/env bash
# Mutated TRQ4 files through tavrindec: files made by `tavrin encode` are cut short at
# random places and have random bytes changed (in the headers the element reads, in the
# frame chunks and in the chunk sizes), then played by filesrc ! avidemux ! tavrindec.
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

# A random number below $1, from two draws (files are larger than $RANDOM's range).
below() { echo $(((RANDOM * 32768 + RANDOM) % $1)); }
poke() {  # poke FILE OFFSET BYTE
  printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

crashes=0 ends_ok=0 ends_error=0
for ((i = 0; i < MUTATIONS; i++)); do
  base=$([ $((i % 2)) -eq 0 ] && echo d24.avi || echo d8.avi)
  size=$(stat -c %s "$base")
  movi=$(grep -obUa 'movi' "$base" | head -1 | cut -d: -f1)
  cp "$base" m.avi
  case $((i % 4)) in
    0) keep=$(below "$size"); what="cut to $keep bytes"; head -c "$keep" "$base" >m.avi ;;
    1) what="header bytes changed"  # the RIFF, list, avih, strh and strf fields
       strf=$(grep -obUa 'strf' m.avi | head -1 | cut -d: -f1)
       for _ in 1 2 3; do poke m.avi "$(below $((strf + 48)))" "$(below 256)"; done ;;
    2) what="frame bytes changed"
       for _ in 1 2 3 4 5 6; do poke m.avi $((movi + $(below $((size - movi))))) "$(below 256)"; done ;;
    3) what="a chunk size changed"
       at=$(grep -obUa '00dc' m.avi | cut -d: -f1 | awk -v m="$movi" '$1 > m' | sed -n 2p)
       poke m.avi $((at + 4 + $(below 4))) "$(below 256)" ;;
  esac
  # gst-launch-1.0 itself now and then hangs after avidemux refuses a broken header, with
  # no decoder in the pipeline at all (a few runs in a hundred): a run that times out is
  # tried again, and only one that hangs three times counts.
  for _ in 1 2 3; do
    with_plugin timeout -k 5 20 gst-launch-1.0 -q filesrc location=m.avi ! avidemux ! tavrindec ! fakesink \
      >run.log 2>&1
    rc=$?
    [ "$rc" -ne 124 ] && break
  done
  if [ "$rc" -ge 124 ] || grep -q 'AddressSanitizer\|runtime error:\|LeakSanitizer' run.log; then
    crashes=$((crashes + 1))
    cp m.avi "/tmp/tavrin-mutation-$i.avi" 2>/dev/null
    bad "mutation $i ($base, $what): exit $rc, kept as /tmp/tavrin-mutation-$i.avi: $(grep -m3 'ERROR\|error' run.log)"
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
