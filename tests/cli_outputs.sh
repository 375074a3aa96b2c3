#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Outputs that must not harm anything: no picture of a PNG sequence may be an input
# (by its name, through a symbolic or hard link, at any frame number, -y or not); a
# reader that closes the pipe ends the command with exit 1 and "cannot write to
# standard output"; an encode killed mid-way leaves no file behind.
#   cli_outputs.sh TAVRIN [renamed]
MODE="${2:-}"
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg

make_clip clip.y4m 6 176x144
"$TAVRIN" encode clip.y4m a.avi --codec i420 -q || { echo "cannot make an AVI"; exit 1; }
sum=$(md5sum <a.avi)

# Each case: the input's name, how it is made from a.avi, the pattern.
cases="g_2.png cp g_%d.png
h_1.png cp h_%d.png
seq/p_0005.png cp seq/p_%04d.png
link_3.png symlink link_%d.png
hard_4.png hardlink hard_%d.png"
mkdir -p seq
while read -r input how pattern; do
  case $how in
    cp) cp a.avi "$input" ;;
    symlink) cp a.avi "target-$input" && ln -sf "target-$input" "$input" ;;
    hardlink) cp a.avi "$input" && ln -f "$input" "other-$input" ;;
  esac
  src=$input
  [ "$how" = symlink ] && src="target-$input"
  [ "$how" = hardlink ] && src="other-$input"
  for y in "" -y; do
    expect_fail 1 'same file as the input' "decode $src into $pattern ${y:-without -y}" -- decode "$src" "$pattern" $y -q
  done
  check "the input behind $input is unchanged" sh -c '[ "$(md5sum < "$1")" = "$2" ]' - "$input" "$sum"
  check "no picture of $pattern is left" sh -c '! ls ${1%%_*}_* 2>/dev/null | grep -v "^$2$" | grep -q .' - "$pattern" "$input"
done <<<"$cases"
run decode a.avi g_%d.png -y -q
check "a pattern that names no input is written (exit $RC)" sh -c '[ "$1" -eq 0 ] && [ -s g_6.png ]' - "$RC"

# A closed pipe: exit 1 with one line, not a signal.
"$TAVRIN" decode a.avi - 2>err.txt | head -c 1000 >/dev/null
RC=${PIPESTATUS[0]}
check "a closed pipe exits 1 (exit $RC: $(cat err.txt))" \
  sh -c '[ "$1" -eq 1 ] && grep -q "cannot write to standard output" err.txt && [ "$(grep -c . err.txt)" -eq 1 ]' - "$RC"
"$TAVRIN" info a.avi --json 2>err.txt | head -c 1 >/dev/null
RC=${PIPESTATUS[0]}
check "info into a closed pipe exits 0 or 1, never by a signal (exit $RC)" test "$RC" -le 1

# An encode killed with SIGKILL (nothing can clean up after it) leaves nothing behind:
# neither the output nor a temporary file, in a new place or over an existing file.
# With "renamed" (the command made to write under hidden temporary names, as where there
# are no unnamed files), that name is seen while it writes, and SIGTERM, which it can
# clean up after, stands in for SIGKILL.
signal=KILL
[ "$MODE" = renamed ] && signal=TERM
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=640x480:r=25" -frames:v 400 -pix_fmt yuv420p long.y4m
mkdir killed
cp a.avi killed/old.avi
for out in killed/new.avi killed/old.avi; do
  "$TAVRIN" encode long.y4m "$out" -y -q -j 1 &
  pid=$!
  written=0
  for _ in $(seq 200); do  # until it has written a few frames (an unnamed file has no size to see)
    written=$(sed -n 's/^wchar: //p' "/proc/$pid/io" 2>/dev/null)
    [ "${written:-0}" -gt 2000000 ] && break
    sleep 0.05
  done
  hidden=$(ls -A killed | grep -c '^\..*\.tavrin-')
  kill "-$signal" "$pid"
  wait "$pid" 2>/dev/null
  check "the encode into $out was writing when killed ($written bytes written)" test "${written:-0}" -gt 2000000
  if [ "$MODE" = renamed ]; then
    check "it wrote under a hidden temporary name" test "$hidden" -eq 1
  else
    check "it wrote into an unnamed file" test "$hidden" -eq 0
  fi
done
check "a killed encode leaves no new file" test ! -e killed/new.avi
check "a killed encode leaves the file it would replace as it was" cmp -s a.avi killed/old.avi
check "a killed encode leaves no temporary file" sh -c '[ "$(ls -A killed)" = old.avi ]'
run encode clip.y4m killed/old.avi -y -q
check "an encode that ends replaces the file (exit $RC)" sh -c '[ "$1" -eq 0 ] && ! cmp -s a.avi killed/old.avi && [ "$(ls -A killed)" = old.avi ]' - "$RC"
check "no temporary files left" no_leftovers .
finish
