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
