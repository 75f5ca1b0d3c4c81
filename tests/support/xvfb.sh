# Shell helpers of the end-to-end tests; sourced, not run.

# Runs "$@" until it succeeds, for at most $1 seconds.
until_ok() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# Starts Xvfb on a display number nobody uses, picked by the server itself,
# logging to $1/xvfb.log; sets xvfb_pid (for the caller's cleanup) and
# exports DISPLAY. Returns 1 if the server did not come up.
start_xvfb() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  until_ok 10 test -s "$work/display" || return 1
  export DISPLAY=":$(cat "$work/display")"
}

# Captures the screen into $2 ($1: a work folder), cut to what is drawn on
# it (a window and its tooltip), the bare server's black desktop left around
# them painted grey.
screenshot() {
  local work=$1 out=$2 w h corner pixel
  import -window root "$work/root.png"
  convert "$work/root.png" -bordercolor black -border 1 -trim +repage "$work/screen.png"
  w=$(identify -format '%w' "$work/screen.png")
  h=$(identify -format '%h' "$work/screen.png")
  cp "$work/screen.png" "$out"
  for corner in "$((w - 1)),0" "$((w - 1)),$((h - 1))" "0,$((h - 1))"; do
    pixel=$(convert "$out" -format "%[hex:p{$corner}]" info:)
    [[ $pixel == 000000* ]] || continue
    convert "$out" -fill 'srgb(96,96,96)' -draw "color $corner floodfill" "$out"
  done
}
