#!/usr/bin/env bash
# End to end: the built program on a private Xvfb display, driven with
# xdotool as a person would: both folders chosen through the folder dialog
# (path typed, Enter), "Start" clicked, the sorted tree checked on disk, the
# window closed, exit code 0.
# Usage: window_e2e.sh PATH/TO/Brindlecot PATH/TO/x11_close
set -euo pipefail
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
closer=$2

work=$(mktemp -d /tmp/bc-e2e.XXXXXX)
xvfb_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window_e2e: $*" >&2
  if [[ -n ${DISPLAY:-} ]]; then import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" /tmp/window_e2e_failure.png && echo "screen: /tmp/window_e2e_failure.png" >&2 || true; fi
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb
# The private display has no desktop: Qt's own folder dialog is the one the
# script knows how to drive, whatever desktop the test was started from.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID QT_QPA_PLATFORMTHEME

in=$work/in
out=$work/out
mkdir -p "$in/Phone/WhatsApp/Media" "$in/DCIM" "$out"
echo whatsapp >"$in/Phone/WhatsApp/Media/IMG-20240517-WA0003.jpg"
echo clip >"$in/DCIM/clip.mp4"
echo camera >"$in/DCIM/IMG_20230102_101010.png"
echo text >"$in/notes.txt"
day=$(date +%d-%m-%Y)

"$program" --ignored argument >"$work/program.log" 2>&1 &
program_pid=$!

window=
find_window() { window=$(xdotool search --name '^MyForm$' 2>/dev/null | head -1) && [[ -n $window ]]; }
until_ok 20 find_window || fail "the window did not appear"
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
height=$(xwininfo -id "$window" | awk '/Height:/ {print $2}')

# Clicks at a point given in the window's design pixels (309 x 284).
click() {
  xdotool mousemove --window "$window" $(($1 * width / 309)) $(($2 * height / 284)) click 1
}

dialog=
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^Find Directory$' 2>/dev/null | head -1) && [[ -n $dialog ]]; }
no_dialog() { ! xdotool search --onlyvisible --name '^Find Directory$' >/dev/null 2>&1; }

# Clicks a "..." button, types the folder into the dialog and presses Enter.
# The window takes clicks again only once the last dialog's modal loop has
# returned, a moment after the dialog vanished: a click in that moment is
# dropped, as it would be for a person, who clicks again.
choose() {
  local attempt
  for attempt in 1 2 3 4; do
    click "$1" "$2"
    until_ok 5 find_dialog && break
  done
  [[ -n $dialog ]] && find_dialog || fail "the folder dialog did not open"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 20 "$3"
  sleep 0.3
  xdotool key Return
  until_ok 10 no_dialog || fail "the folder dialog did not take $3"
}
choose 256 47 "$in"   # SelectInputBT at 244,36, 24 x 23
choose 256 104 "$out" # SelectOutputBT at 244,93
click 78 249          # StartBT at 41,238, 75 x 23

expected=$(printf '%s\n' \
  "$day/Images/WhatsApp/2024/05/IMG-20240517-WA0003.jpg" \
  "$day/Images/others/IMG_20230102_101010.png" \
  "$day/Video/others/clip.mp4" | sort)
sorted() { [[ $(cd "$out" && find . -type f | sed 's|^\./||' | sort) == "$expected" ]]; }
moved() { [[ $(cd "$in" && find . -type f) == "./notes.txt" ]]; }
until_ok 60 sorted || fail "the output tree is not as expected: $(cd "$out" && find . -type f)"
until_ok 10 moved || fail "the sources were not all moved: $(cd "$in" && find . -type f)"
[[ $(cat "$out/$day/Video/others/clip.mp4") == clip ]] || fail "clip.mp4 changed on the way"
# The job ends right after its last file; let its completion reach the window.
sleep 0.5

"$closer" "$window"
for _ in $(seq 200); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$program_pid" || status=$?
program_pid=
[[ $status -eq 0 ]] || fail "exit code $status, expected 0; log: $(cat "$work/program.log")"
echo "window_e2e: passed"
