#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Matroska and AVI files cut at random places, through `tavrin decode` (tavrin's TRQ4
# files) and `tavrin encode` (FFV1 sources). A cut file is never taken for whole: it ends
# with exit 3 (its intact frames written) or, when nothing of it can be read, exit 1;
# with --strict always exit 1 and no output. No run ends by a signal or a sanitizer
# report, and none leaves a temporary file. Bounded: MUTATIONS cuts of each file, from a
# fixed seed so that a failure repeats.
#   cli_mutations.sh TAVRIN [MUTATIONS] [SEED]
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg
MUTATIONS="${2:-40}"
RANDOM="${3:-20}"

make_clip clip.y4m 12 176x144
"$TAVRIN" encode clip.y4m trq4.mkv -q || { echo "cannot make a Matroska file"; exit 1; }
"$TAVRIN" encode clip.y4m trq4.avi -q || { echo "cannot make an AVI"; exit 1; }
ffmpeg -nostdin -v error -y -i clip.y4m -c:v ffv1 ffv1.mkv
ffmpeg -nostdin -v error -y -i clip.y4m -c:v ffv1 ffv1.avi

# command  file  output
cases="decode trq4.mkv out.y4m
decode trq4.avi out.y4m
encode ffv1.mkv out.avi
encode ffv1.avi out.avi"
while read -r cmd file out; do
  size=$(stat -c %s "$file")
  wrong=0 damaged=0 unreadable=0
  for ((i = 0; i < MUTATIONS; i++)); do
    # Drawn here, not in a subshell: bash seeds $RANDOM afresh in every subshell.
    keep=$((1 + (RANDOM * 32768 + RANDOM) % (size - 1)))
    ext=${file##*.}
    head -c "$keep" "$file" >"m.$ext"
    rm -f "$out"
    run "$cmd" "m.$ext" "$out" -q
    normal=$RC
    normal_err=$ERR
    written=$([ -s "$out" ] && echo yes || echo no)
    rm -f "$out"
    run "$cmd" "m.$ext" "$out" -q --strict
    strict=$RC
    # exit 3 writes an output; exit 1 is what a file cut inside its headers gets.
    if [ "$normal" -eq 3 ] && [ "$written" = yes ]; then
      damaged=$((damaged + 1))
    elif [ "$normal" -eq 1 ] && [ "$written" = no ]; then
      unreadable=$((unreadable + 1))
    else
      normal=bad
    fi
    if [ "$normal" = bad ] || [ "$strict" -ne 1 ] || [ -e "$out" ] ||
       grep -q 'Sanitizer\|runtime error:' err.txt || ! no_leftovers .; then
      wrong=$((wrong + 1))
      cp "m.$ext" "/tmp/tavrin-cut-$i.$ext" 2>/dev/null
      bad "$cmd of $file cut to $keep of $size bytes: exit $normal ($normal_err), --strict exit $strict ($ERR); kept as /tmp/tavrin-cut-$i.$ext"
    fi
  done
  if [ "$wrong" -eq 0 ]; then
    ok "$cmd: $MUTATIONS cuts of $file (seed ${3:-20}): $damaged reported as damaged with their intact frames, $unreadable unreadable; none taken for whole"
  fi
done <<<"$cases"
finish
