# SPDX-License-Identifier: MIT
# Shared helpers of the player plugin tests, sourced after cli_lib.sh.
# TAVRIN_PLUGIN_PRELOAD names the sanitizer runtime to preload into the players'
# programs when the plugins were built with the sanitizers (empty otherwise).
PRELOAD="${TAVRIN_PLUGIN_PRELOAD:-}"

# Runs a program that loads a plugin, with the sanitizer runtime preloaded when needed.
# The players' programs keep memory until they exit and are not ours: leaks are not
# reported there.
with_plugin() {
  if [ -n "$PRELOAD" ]; then
    LD_PRELOAD="$PRELOAD" ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" "$@"
  else
    "$@"
  fi
}

# GStreamer with our plugin folder and a registry of its own in the work folder (no
# user cache is read or written), built once before the tests.
gst_setup() {
  export GST_PLUGIN_PATH="$1" GST_REGISTRY="$WORK/gst-registry.bin"
  with_plugin gst-inspect-1.0 >/dev/null 2>&1
}

# gst PROGRAM ARGS...: a GStreamer program (gst-launch-1.0 when the first argument is
# not a program), its output in gst.log; the exit code is the program's.
gst() {
  if command -v "$1" >/dev/null 2>&1 || [ -x "$1" ]; then
    with_plugin "$@"
  else
    with_plugin timeout -k 10 120 gst-launch-1.0 "$@" >gst.log 2>&1
  fi
}

# VLC refuses to run as root: then it runs as nobody, so everything it reads or writes
# lives in the work folder, the module too (a private plugin folder; no plugin cache is
# read or written, --no-plugins-cache).
# VLC reads its own plugin folder before VLC_PLUGIN_PATH: with a tavrin module installed
# there (a package being tried out) it loads that one, and the module built here cannot
# be tested. vlc_foreign_module says so (status 0, and a line saying which file).
vlc_foreign_module() {
  local own
  own=$(pkg-config --variable=pluginsdir vlc-plugin 2>/dev/null)
  [ -n "$own" ] && [ -e "$own/codec/libtavrin_plugin.so" ] &&
    echo "$own/codec/libtavrin_plugin.so is installed: VLC loads it, not the module built here"
}
vlc_setup() {  # vlc_setup PLUGIN_DIR
  chmod 755 "$WORK"
  mkdir -p plugins home out
  cp "$1/libtavrin_plugin.so" plugins/
  chmod 777 home out
}
# VLC_WRAP, when set, is a command (split at spaces) that cvlc runs under.
vlc() {  # vlc LOG ARGS...: cvlc headless with the module, its whole log in LOG
  local log="$1"; shift
  local run=(env VLC_PLUGIN_PATH="$WORK/plugins" HOME="$WORK/home")
  # shellcheck disable=SC2206
  [ -n "${VLC_WRAP:-}" ] && run+=($VLC_WRAP)
  run+=(timeout -k 10 120 cvlc --no-plugins-cache --ignore-config --no-dbus --aout dummy -vv
    --intf dummy --play-and-exit "$@")
  if [ "$(id -u)" -eq 0 ]; then run=(runuser -u nobody -- "${run[@]}"); fi
  "${run[@]}" >"$log" 2>&1
}
# Error lines of a log, leaving out the global hotkeys interface that VLC starts on its
# own and that needs an X display.
errors() {
  grep ' error: ' "$1" | grep -v 'main interface error: no suitable interface module' |
    grep -v 'main libvlc error: interface "globalhotkeys,none" initialization failed'
}
# gst_part PLUGIN_DIR / vlc_part PLUGIN_DIR: whether a test's part in that player can run
# (set up when it can; a note saying why not when it cannot). The folder may be "".
gst_part() {
  if [ -n "$1" ] && command -v gst-launch-1.0 >/dev/null; then
    gst_setup "$1"
    return 0
  fi
  echo "note: the GStreamer part needs the element and gst-launch-1.0"
  return 1
}
vlc_part() {
  local why
  if why=$(vlc_foreign_module); then
    echo "note: the VLC part is left out: $why"
    return 1
  fi
  if [ -n "$1" ] && command -v cvlc >/dev/null && [ -z "$PRELOAD" ]; then
    vlc_setup "$1"
    return 0
  fi
  echo "note: the VLC part needs the module and cvlc (and no sanitizer runtime)"
  return 1
}
