#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No file is harmed by the tavrin command: an existing device, FIFO or socket is written
# into and never replaced, a symbolic link is followed (its target replaced, not the
# link), an output that is the same file as the input is refused, and an existing file
# is replaced only with -y (never with -n, and not without asking). The special files
# are made in the test's own temporary folder.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg python3

make_clip clip.y4m 3
"$TAVRIN" encode clip.y4m good.avi --codec i420 -q || { echo "cannot make a good AVI"; exit 1; }
cp good.avi keep.avi

# Existing regular outputs: refused without a terminal, kept with -n, replaced with -y.
expect_fail 1 'exists already; -y overwrites' "an existing output without -y" -- decode good.avi keep.avi
check "the existing output is unchanged" cmp -s good.avi keep.avi
expect_fail 1 'not overwriting' "-n never overwrites" -- encode clip.y4m keep.avi -n
check "the existing output is unchanged after -n" cmp -s good.avi keep.avi
expect_fail 2 'contradict' "-y and -n together" -- encode clip.y4m keep.avi -y -n
run encode clip.y4m keep.avi --codec yuy2 -y -q
check "-y replaces the file (exit $RC)" sh -c '[ "$1" -eq 0 ] && ! cmp -s good.avi keep.avi' - "$RC"
run decode good.avi new.y4m -n -q
check "-n writes a new file (exit $RC)" test "$RC" -eq 0 -a -s new.y4m
if command -v script >/dev/null 2>&1; then
  cp good.avi ask.avi
  printf 'n\n' | script -qec "'$TAVRIN' encode clip.y4m ask.avi -q" /dev/null > asked.txt 2>&1
  check "on a terminal it asks, and a no keeps the file" sh -c 'grep -q "Overwrite? \[y/N\]" asked.txt && cmp -s good.avi ask.avi'
  printf 'y\n' | script -qec "'$TAVRIN' encode clip.y4m ask.avi -q --codec yuy2" /dev/null > asked.txt 2>&1
  check "a yes replaces it" sh -c '! cmp -s good.avi ask.avi'
fi

# An output that is the input, by its name, through a symbolic link and a hard link.
sum=$(md5sum < good.avi)
ln -s good.avi link-to-good.avi
ln good.avi hard-good.avi
for out in good.avi link-to-good.avi hard-good.avi; do
  expect_fail 1 'same file as the input' "decode into its own input ($out)" -- decode good.avi "$out" -y
done
cp clip.y4m self.y4m
expect_fail 1 'same file as the input' "encode into its own input" -- encode self.y4m self.y4m -y
check "the inputs are unchanged" sh -c 'cmp -s clip.y4m self.y4m && [ "$(md5sum < good.avi)" = "$1" ]' - "$sum"

# A symbolic link is followed: its target gets the new file, the link stays a link.
cp good.avi target.avi
ln -s target.avi link.avi
run encode clip.y4m link.avi --codec yuy2 -y -q
check "a link's target is replaced (exit $RC)" sh -c '[ -L link.avi ] && [ "$(readlink link.avi)" = target.avi ] && ! cmp -s good.avi target.avi'
mkdir sub
ln -s ../fresh.y4m sub/dangling.y4m
run decode good.avi sub/dangling.y4m -q
check "a link to a missing file creates its target (exit $RC)" sh -c '[ -L sub/dangling.y4m ] && [ -s fresh.y4m ]'

# A FIFO is written into, not replaced.
mkfifo pipe.y4m
cat pipe.y4m > from-pipe.y4m &
reader=$!
run decode good.avi pipe.y4m -y -q
wait "$reader"
check "a FIFO output is written into (exit $RC)" sh -c '[ -p pipe.y4m ] && [ -s from-pipe.y4m ]'
"$TAVRIN" decode good.avi direct.y4m -q
check "what came through the FIFO is the decoded video" cmp -s direct.y4m from-pipe.y4m

# A character device (a pseudo-terminal's, made here and not under /dev) would need
# root; a socket and a named null device stand in: written into, never replaced.
python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])' sock.y4m
run decode good.avi sock.y4m -y -q
check "a socket is not replaced (exit $RC)" test -S sock.y4m
if [ "$(id -u)" -eq 0 ]; then
  mknod fakenull c 1 3
  run encode clip.y4m fakenull -y -q --codec i420
  check "a character device stays a character device (exit $RC)" test -c fakenull
  mknod null.y4m c 1 3
  run decode good.avi null.y4m -y -q
  check "decoding into a character device works (exit $RC)" sh -c '[ "$1" -eq 0 ] && [ -c null.y4m ]' - "$RC"
fi

check "no temporary files left" no_leftovers .
check "no temporary files left in sub" no_leftovers sub
finish
