#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tavrin command on bad command lines and bad files: the exit code (2 for usage,
# 1 for runtime errors), one clear line on standard error, no crash, and no output file
# left behind or put in place of a good one.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg

make_clip clip.y4m 6
"$TAVRIN" encode clip.y4m good.avi --codec i420 -q || { echo "cannot make a good AVI"; exit 1; }
size=$(stat -c %s good.avi)

# Usage errors: exit 2.
run; check "no command: exit 2 with the usage" test "$RC" -eq 2 -a -n "$ERR"
expect_fail 2 'unknown command' "unknown command" -- frobnicate
expect_fail 2 "unknown codec 'mpeg2'" "unknown codec" -- encode clip.y4m x.avi --codec mpeg2
expect_fail 2 'depth' "depth 12" -- encode clip.y4m x.avi --depth 12
expect_fail 2 'quality' "quality out of range" -- encode clip.y4m x.avi --quality 20000
expect_fail 2 'threads' "threads 0" -- decode good.avi x.y4m --threads 0
expect_fail 2 'unknown option' "unknown option" -- info good.avi --colour
expect_fail 2 'needs' "missing argument" -- encode clip.y4m
expect_fail 2 'pattern' "PNG output without a frame number" -- decode good.avi frame.png
check "no output from usage errors" test ! -e x.avi
run --help; check "--help exits 0 and prints usage" test "$RC" -eq 0 -a -s out.txt
run --version; check "--version exits 0" test "$RC" -eq 0
run encode --help; check "encode --help exits 0" test "$RC" -eq 0

# Runtime errors: exit 1, one line.
expect_fail 1 'no such file' "missing input file" -- encode missing.mkv x.avi
expect_fail 1 'no such file' "missing AVI" -- decode missing.avi x.y4m
expect_fail 1 'no such file' "info of a missing file" -- info missing.avi

head -c $((size / 2)) good.avi > truncated.avi
expect_fail 1 'truncated' "truncated AVI with --strict" -- decode truncated.avi x.y4m --strict
check "no output from a truncated AVI with --strict" test ! -e x.y4m

# A damaged header: the RIFF list sizes and stream header overwritten with junk.
cp good.avi corrupt.avi
printf 'JUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNK' |
  dd of=corrupt.avi bs=1 seek=12 conv=notrunc status=none
expect_fail 1 'cannot (open|read)|no video|corrupt|invalid' "corrupt header" -- decode corrupt.avi x.y4m

# A FourCC no Tavrin codec decodes: the stream format's compression patched to XVID.
cp good.avi fourcc.avi
off=$(grep -obUaP 'strf' fourcc.avi | head -1 | cut -d: -f1)
printf 'XVID' | dd of=fourcc.avi bs=1 seek=$((off + 8 + 16)) conv=notrunc status=none
expect_fail 1 'no Tavrin codec decodes XVID' "wrong FourCC" -- decode fourcc.avi x.y4m
ffmpeg -nostdin -v error -y -i clip.y4m -c:v mjpeg mjpeg.avi
expect_fail 1 'no Tavrin codec decodes MJPG' "an MJPEG AVI" -- decode mjpeg.avi x.y4m

# Frames the codecs refuse.
expect_fail 2 'depth 8 applies to TRQ4' "8-bit input to a raw codec is a usage error" -- encode clip.y4m x.avi --codec yuy2 --depth 8
ffmpeg -nostdin -v error -y -f lavfi -i color=gray:s=2x2:r=25 -frames:v 2 tiny.y4m
expect_fail 1 'are 2x2; the codecs hold pictures of at least 4x2' "a picture too small for any codec" -- encode tiny.y4m x.avi --codec trq4
expect_fail 1 'no pictures|cannot' "an empty input" -- encode /dev/null x.avi
check "no output from refused encodes" test ! -e x.avi

# A failing run never replaces a good file, and leaves no temporary file.
cp good.avi keep.avi
expect_fail 1 'truncated' "failed decode over an existing file" -- decode truncated.avi keep.avi -y --strict
check "existing file unchanged" cmp -s good.avi keep.avi
expect_fail 1 'at least 4x2' "failed encode over an existing file" -- encode tiny.y4m keep.avi --codec trq4 -y
check "existing file unchanged after a refused encode" cmp -s good.avi keep.avi
# Damaged files never crash it: bytes overwritten at many places of I420 and TRQ4 AVIs
# (headers, index and frames) end in exit 0, 1 or 3 (damaged input, output written).
"$TAVRIN" encode clip.y4m trq4.avi --codec trq4 -q
crashed=""
for f in good.avi trq4.avi; do
  size=$(stat -c %s "$f")
  for i in $(seq 1 16); do
    cp "$f" damaged.avi
    off=$(( (i * i * 104729) % size ))
    printf '\377\000\177\200JUNK\001\002\003\004' | dd of=damaged.avi bs=1 seek="$off" conv=notrunc status=none
    "$TAVRIN" decode damaged.avi damaged.y4m -q 2>/dev/null
    rc=$?
    [ "$rc" -le 1 ] || [ "$rc" -eq 3 ] || crashed="$crashed $f@$off:exit$rc"
    "$TAVRIN" info damaged.avi > /dev/null 2>&1
    rc=$?
    [ "$rc" -le 1 ] || crashed="$crashed info:$f@$off:exit$rc"
  done
done
check "damaged AVIs end in exit 0, 1 or 3$crashed" test -z "$crashed"

# Stopped while it waits for more input: no output file, no temporary file.
(cat clip.y4m; sleep 3) | timeout -s TERM 1 "$TAVRIN" encode - stopped.avi -q
status=("${PIPESTATUS[@]}")
check "a stopped encode ends on the signal (status ${status[1]})" test "${status[1]}" -eq 124
check "a stopped encode leaves no file" test ! -e stopped.avi

# A header that claims 16000x16000 pictures over frames of 352x288: refused from the
# first frame's length, before any picture of that size is allocated.
cp good.avi huge.avi
python3 - huge.avi <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
for chunk, at in ((b'strf', 12), (b'avih', 40)):
    struct.pack_into('<ii', d, d.find(chunk) + at, 16000, 16000)
open(sys.argv[1], 'wb').write(d)
PY
/usr/bin/time -f %M -o rss.txt "$TAVRIN" decode huge.avi huge.y4m -q 2> huge.txt
check "a 16000x16000 header over small frames is refused ($(cat huge.txt))" grep -q truncated huge.txt
check "without allocating its pictures ($(tail -1 rss.txt) KB at most)" test "$(tail -1 rss.txt)" -lt 400000

# Standard output that cannot be written (a full device): exit 1 with a message.
for cmd in "--help" "info good.avi" "info --json good.avi" "decode --help"; do
  "$TAVRIN" $cmd > /dev/full 2> full.txt
  rc=$?
  check "'tavrin $cmd' to a full device: exit $rc, $(cat full.txt)" sh -c '[ "$1" -eq 1 ] && grep -q "cannot write" full.txt' - "$rc"
done

# Several files at once, and JSON that a JSON reader takes; one missing file makes the
# exit code 1 but the others are still described.
run info good.avi trq4.avi missing.avi
check "info of several files describes each (exit $RC)" \
  sh -c '[ "$1" -eq 1 ] && grep -q "file: good.avi" out.txt && grep -q "file: trq4.avi" out.txt && grep -q missing err.txt' - "$RC"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=64x48:r=25" -f lavfi -i "sine=d=0.4" -t 0.4 -c:v rawvideo -c:a pcm_s16le av.avi
if command -v python3 >/dev/null; then
  "$TAVRIN" info --json good.avi av.avi > info.json
  check "info --json gives codec, pixel format, SAR, colour, frames and audio by its codec" python3 - info.json <<'PY'
import json, sys
files = json.load(open(sys.argv[1]))
v = files[0]["stream_list"][0]
assert v["fourcc"] == "I420" and v["pixel_format"] == "yuv420p" and v["frames"] == 6, v
assert "sample_aspect_ratio" in v and "colour_matrix" in v and "colour_range" in v, v
a = [s for s in files[1]["stream_list"] if s["type"] == "audio"][0]
assert a["codec"] == "pcm_s16le" and a["channels"] == 1, a
PY
fi

# A failure while a progress bar is on the terminal starts on a line of its own.
if command -v script >/dev/null 2>&1; then
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=352x288:r=25" -frames:v 60 -pix_fmt yuv420p long.y4m
  "$TAVRIN" encode long.y4m long.avi -q --codec i420
  head -c $(( $(stat -c %s long.avi) * 3 / 4 )) long.avi > cut.avi
  script -qec "'$TAVRIN' decode cut.avi cut.y4m -j 1" /dev/null > tty.txt 2>&1
  check "a failure after a progress bar starts a new line" \
    sh -c 'grep -q "decoding \[" tty.txt && tr -d "\r" < tty.txt | grep -q "^tavrin: .*truncated"'
fi

# TRQ4 spelled in capitals in the stream format: read as trq4, and said so.
cp trq4.avi caps.avi
off=$(grep -obUaP 'strf' caps.avi | head -1 | cut -d: -f1)
printf 'TRQ4' | dd of=caps.avi bs=1 seek=$((off + 8 + 16)) conv=notrunc status=none
"$TAVRIN" decode trq4.avi lower.y4m -q
run decode caps.avi caps.y4m
check "a TRQ4 stream in capitals decodes to the same pictures (exit $RC)" \
  sh -c '[ "$1" -eq 0 ] && cmp -s lower.y4m caps.y4m && grep -q "TRQ4 in capitals" err.txt' - "$RC"
run info caps.avi
check "info reads it too" sh -c 'grep -q "decoder: the Tavrin TRQ4 codec" out.txt && grep -q capitals out.txt'

check "no temporary files left" no_leftovers .

finish
