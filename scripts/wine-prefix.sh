# SPDX-License-Identifier: MIT
# Sourced by the Wine test scripts: the one shared Wine prefix under a work folder.
#   wine_prefix WORK   exports WINEPREFIX=WORK/prefix (quiet, no display) and makes the
#                      prefix once, whichever test comes first; returns nonzero when
#                      wineboot fails (its log is WORK/wineboot.log).
wine_prefix() {
  local work=$1
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  # The registry reaches the disk only when the server exits, so a marker tells that the
  # prefix is complete.
  (
    flock 9
    [ -f "$work/prefix.ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    wineboot -i >"$work/wineboot.log" 2>&1 && wineserver -w && touch "$work/prefix.ready"
  ) 9>"$work/.lock"
}
