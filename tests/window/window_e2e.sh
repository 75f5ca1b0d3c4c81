#!/usr/bin/env bash
# End to end: the built program on a private Xvfb display, driven with
# xdotool as a person would: both folders chosen through the folder dialog
# (path typed, Enter), "Start" clicked, the sorted tree checked on disk and
# the status line and its tooltip read after a run that leaves files behind,
# a run that fails and a canceled run, the window closed, exit code 0. The
# labels are read through the accessibility bus, as a screen reader reads
# them (Qt gives a tooltip as the accessible description).
# Usage: window_e2e.sh PATH/TO/Brindlecot PATH/TO/x11_close [SCREENSHOT.png]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A D-Bus session of this test's own, for the accessibility bus.
if [[ -z ${BRINDLECOT_E2E_SESSION:-} ]]; then
  export BRINDLECOT_E2E_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/../support/xvfb.sh"
source "$here/../support/end_line_e2e.sh"
program=$1
closer=$2
screenshot=${3:-}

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
mkdir -p "$in/Phone/WhatsApp/Media" "$in/DCIM/100APPLE" "$out"
echo whatsapp >"$in/Phone/WhatsApp/Media/IMG-20240517-WA0003.jpg"
echo clip >"$in/DCIM/clip.mp4"
echo camera >"$in/DCIM/IMG_20230102_101010.png"
echo text >"$in/notes.txt"
# A phone's camera roll, which the rule does not collect.
for i in $(seq 1001 1012); do echo "jpg $i" >"$in/DCIM/100APPLE/IMG_$i.JPG"; done
for i in $(seq 2001 2003); do echo "heic $i" >"$in/DCIM/100APPLE/IMG_$i.HEIC"; done
day=$(date +%d-%m-%Y)

# The status line as "text<TAB>tooltip": the label that is neither caption.
labels() { timeout 20 /usr/bin/python3 "$here/atspi_labels.py" 2>>"$work/atspi.log"; }
line=
read_status() { line=$(labels | grep -m1 -vE $'^label\t(Input|Output) :\t' | cut -f2-) && [[ -n $line ]]; }
# Waits until the status line starts with $1; sets text and tip.
text=
tip=
status_starts() { read_status && [[ $line == "$1"* ]]; }
await_status() {
  until_ok "$2" status_starts "$1" || fail "the status line did not come to \"$1\": ${line:-nothing read}"
  text=${line%%$'\t'*}
  tip=${line#*$'\t'}
}
# The accessibility bus is up before the program, which joins it at start.
labels >/dev/null || true

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" --ignored argument >"$work/program.log" 2>&1 &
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

# Clicks "Start" (at 41,238, 75 x 23) until the status line changes: like the
# dialogs' buttons, a click in the moment the last dialog's loop ends is dropped.
status_changed() { read_status && [[ $line != "$1" ]]; }
start() {
  local before attempt
  # The line as it is before the click, read once the program answers.
  until_ok 20 read_status || fail "the status line could not be read"
  before=$line
  for attempt in 1 2 3 4; do
    click 78 249
    until_ok 5 status_changed "$before" && return
  done
  fail "\"Start\" did not start a run"
}
start

expected=$(printf '%s\n' \
  "$day/Images/WhatsApp/2024/05/IMG-20240517-WA0003.jpg" \
  "$day/Images/others/IMG_20230102_101010.png" \
  "$day/Video/others/clip.mp4" | sort)
sorted() { [[ $(cd "$out" && find . -type f | sed 's|^\./||' | sort) == "$expected" ]]; }
moved() { [[ $(cd "$in" && find . -type f | grep -v '^\./DCIM/100APPLE/') == "./notes.txt" ]]; }
until_ok 60 sorted || fail "the output tree is not as expected: $(cd "$out" && find . -type f)"
until_ok 10 moved || fail "the sources were not all moved: $(cd "$in" && find . -type f)"
[[ $(cat "$out/$day/Video/others/clip.mp4") == clip ]] || fail "clip.mp4 changed on the way"

# What it did and what it left: what was moved and the photos and videos
# left in view, every kind, the other files and the hint in the tooltip.
await_status "finished" 20
[[ $tip == "finished: 3 moved; 15 photos and videos left in the input (12 .JPG, 3 .HEIC); 1 other file left in the input (1 .txt); to collect them: brindlecot-sort --ignore-case --ext heic INPUT OUTPUT" ]] ||
  fail "tooltip: $tip"
[[ $text == "finished: 3 moved; 15 photos and videos left"* && $text != *.txt* ]] || fail "status line: $text"
echo "window_e2e: finished: \"$text\", tooltip \"$tip\""
if [[ -n $screenshot ]]; then
  # The tooltip shown too: the mouse rests on the status line.
  xdotool mousemove --window "$window" $((60 * width / 309)) $((184 * height / 284))
  sleep 2
  screenshot "$work" "$screenshot"
  xdotool mousemove 0 0
fi

# A failure midway: a file stands where a year folder is wanted. A folder's
# files are taken before its subfolders', so x.png goes first.
mkdir -p "$out/$day/Images" "$in/later"
echo blocker >"$out/$day/Images/2021"
echo placed >"$in/x.png"
echo blocked >"$in/later/IMG-20210304-WA0001.jpg"
start
await_status "failed: " 60
[[ -f $out/$day/Images/others/x.png ]] || fail "x.png was not moved before the failure"
[[ -f $in/later/IMG-20210304-WA0001.jpg ]] || fail "the blocked file left the input"
[[ $tip == "failed: a file stands there, not a folder (create folder '$out/$day/Images/2021'); 1 of 2 moved before it" ]] ||
  fail "tooltip: $tip"
[[ $text == "failed: a file stands there, not a folder ("* ]] || fail "status line: $text"
echo "window_e2e: failed: \"$text\", tooltip \"$tip\""

# A cancel midway through a long run: the count it gives is what the disk
# holds, and every file is whole in the input or the output.
rm "$out/$day/Images/2021"
make_cancel_input 60000
start
await_status "coping " 60
click 230 249 # CancelBT at 193,238, 75 x 23
await_status "canceled" 120
check_canceled 60000 "$day" window_e2e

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
