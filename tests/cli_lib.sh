# SPDX-License-Identifier: MIT
# Shared helpers of the tavrin command tests. Sourced with the tool's path as $1.
set -u
TAVRIN="$1"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
FAILED=0
PASSED=0

need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

ok() { PASSED=$((PASSED + 1)); echo "ok: $*"; }
bad() { FAILED=$((FAILED + 1)); echo "FAIL: $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

# Runs tavrin, keeping its exit code in $RC and its standard error in $ERR.
run() {
  "$TAVRIN" "$@" 2>err.txt >out.txt
  RC=$?
  ERR=$(cat err.txt)
}

# expect_fail CODE PATTERN DESCRIPTION -- ARGS: tavrin must exit with CODE and print one
# line on standard error that matches PATTERN.
expect_fail() {
  local code="$1" pattern="$2" what="$3"; shift 4
  run "$@"
  local lines
  lines=$(grep -c . err.txt)
  if [ "$RC" -eq "$code" ] && [ "$lines" -eq 1 ] && grep -qiE "$pattern" err.txt; then
    ok "$what (exit $RC: $ERR)"
  else
    bad "$what: exit $RC (want $code), stderr: $ERR"
  fi
}

# No temporary output was left behind in the directory.
no_leftovers() {
  ! ls -a "${1:-.}" | grep -q '\.tavrin-'
}

# Average PSNR of two videos over their RGB pictures, as ffmpeg computes it.
psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" \
    -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}

# A 352x288 clip with luma detail, smooth moving colours and neutral corners (the output
# stage leaves pictures with strongly coloured corners undrawn). Deterministic.
make_clip() {  # make_clip FILE FRAMES [SIZE]
  local size="${3:-352x288}" w h
  w=${size%x*}; h=${size#*x}
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=s=$((w - 16))x$((h - 16)):r=25,format=yuv444p,geq=lum='lum(X,Y)':cb='128+50*sin(2*PI*(X/W+T/3))':cr='128+50*cos(2*PI*(Y/H+T/4))',pad=$w:$h:8:8:gray" \
    -frames:v "$2" -pix_fmt yuv420p "$1"
}

finish() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}
