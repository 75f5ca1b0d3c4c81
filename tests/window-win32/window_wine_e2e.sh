#!/usr/bin/env bash
# End to end on Windows' own controls: Brindlecot.exe under Wine on a private
# Xvfb display, driven with xdotool as a person would: both folders chosen
# through the shell's folder dialog (path typed into its name field, Enter),
# "Start" clicked, "finished" awaited, the sorted tree checked on disk; the
# status line and its tooltip (shown with the mouse on the line) read after
# that run, which leaves files behind, after a run that fails and after a
# canceled run; the window closed with Alt+F4 (WM_CLOSE), exit code 0.
# window_probe.exe reads the window's controls, which X cannot see into.
# Usage: window_wine_e2e.sh Brindlecot.exe window_probe.exe WINEPREFIX [SCREENSHOT.png]
set -euo pipefail
source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/end_line_e2e.sh"
program=$1
probe=$2
# A prefix of this test's own: its wineserver is ended with the test, and no
# other test's Wine session shares the display.
export WINEPREFIX=$(realpath -m "$3")
screenshot=${4:-}
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d /tmp/bc-wine-e2e.XXXXXX)
xvfb_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n ${DISPLAY:-} ]] && timeout 20 wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window_wine_e2e: $*" >&2
  if [[ -n ${DISPLAY:-} ]]; then
    import -window root /tmp/window_wine_e2e_failure.png 2>/dev/null && echo "screen: /tmp/window_wine_e2e_failure.png" >&2
    echo "window: $(timeout 20 wine "$probe" 2>&1)" >&2
  fi
  if [[ -s $work/program.log ]]; then
    echo "program output:" >&2
    tail -n 20 "$work/program.log" >&2
  fi
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  timeout 240 wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed: $(cat "$work/wineboot.log")"
fi

# Windows path of a folder below / (Wine's drive Z:).
winpath() { echo "Z:${1//\//\\}"; }

in=$work/in
out=$work/out
# A folder path past 260 characters: the engine must not stop at MAX_PATH.
deep=$in/$(printf 'a-rather-long-folder-name-for-the-path-%02d/' 1 2 3 4 5 6 7)
mkdir -p "$in/Phone/WhatsApp/Media" "$in/DCIM/100APPLE" "$deep" "$out"
((${#deep} > 280)) || fail "the deep folder is only ${#deep} characters long"
echo whatsapp >"$in/Phone/WhatsApp/Media/IMG-20240517-WA0003.jpg"
echo clip >"$in/DCIM/clip.mp4"
echo camera >"$in/DCIM/IMG_20230102_101010.png"
echo deep >"$deep/IMG-20191231-WA0001.jpg"
echo summer >"$in/DCIM/Été à Noirmoutier.jpg"
echo text >"$in/notes.txt"
# A phone's camera roll, which the rule does not collect.
for i in $(seq 1001 1012); do echo "jpg $i" >"$in/DCIM/100APPLE/IMG_$i.JPG"; done
for i in $(seq 2001 2003); do echo "heic $i" >"$in/DCIM/100APPLE/IMG_$i.HEIC"; done
day=$(date +%d-%m-%Y)

wine "$program" --ignored argument >"$work/program.log" 2>&1 &
program_pid=$!

window=
find_window() { window=$(xdotool search --onlyvisible --name '^MyForm$' 2>/dev/null | head -1) && [[ -n $window ]]; }
until_ok 60 find_window || fail "the window did not appear"

# The controls as the probe reports them.
probe() { wine "$probe" 2>/dev/null | tr -d '\r'; }

state=$(probe)
# Tab order: the enabled controls by tab index; the disabled folder boxes
# and "Cancel" are skipped.
tabs=$(grep '^tab ' <<<"$state" | cut -d' ' -f2- | sed 's/ [0-9]*$//' | tr '\n' '|')
[[ $tabs == "Delete file|Start|...|...|" ]] || fail "tab order: $tabs"
grep -qE '^control Edit( [0-9]+){4} 0 1 $' <<<"$state" || fail "the folder boxes are not disabled and empty: $state"
grep -qE '^control msctls_progress32( [0-9]+){4} 1 0 $' <<<"$state" || fail "the progress bar is not hidden: $state"

read -r _ width height < <(grep '^client ' <<<"$state")
# Clicks at a point given in the window's design pixels (309 x 284). The X
# window is the client area.
click() {
  xdotool mousemove --window "$window" $(($1 * width / 309)) $(($2 * height / 284)) click 1
}

dialog=
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^Select Folder$' 2>/dev/null | head -1) && [[ -n $dialog ]]; }
no_dialog() { ! xdotool search --onlyvisible --name '^Select Folder$' >/dev/null 2>&1; }

# Clicks a "..." button, types the folder into the dialog's name field and
# presses Enter.
choose() {
  click "$1" "$2"
  until_ok 30 find_dialog || fail "the folder dialog did not open"
  sleep 0.5
  local w h
  eval "$(xdotool getwindowgeometry --shell "$dialog" | grep -E '^(WIDTH|HEIGHT)=' | sed 's/^WIDTH/w/; s/^HEIGHT/h/')"
  # The name field runs along the bottom of the dialog, left of its buttons.
  xdotool mousemove --window "$dialog" $((w - 200)) $((h - 41)) click 1
  sleep 0.2
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
  sleep 0.2
  xdotool key Return
  until_ok 20 no_dialog || fail "the folder dialog did not take $3"
}
choose 256 47 "$(winpath "$in")"   # SelectInputBT at 244,36, 24 x 23
choose 256 104 "$(winpath "$out")" # SelectOutputBT at 244,93
# The folder boxes (input first in z-order) hold the chosen paths.
boxes=$(probe | grep '^control Edit' | sed -E 's/^control Edit( [0-9]+){6} //')
[[ $boxes == "$(winpath "$in")"$'\n'"$(winpath "$out")" ]] || fail "the folder boxes hold: $boxes"

# The status line: the Static control that is neither caption, as
# "x y width height text"; and the text of the tip shown, if one is.
line=
read_status() {
  line=$(probe | grep -E '^control Static( [0-9]+){4} 1 1 ' | grep -m1 -vE ' (Input|Output) :$' |
    sed -E 's/^control Static ([0-9]+ [0-9]+ [0-9]+ [0-9]+) 1 1 /\1 /') && [[ -n $line ]]
}
text=
status_starts() { read_status && text=$(cut -d' ' -f5- <<<"$line") && [[ $text == "$1"* ]]; }
await_status() { until_ok "$2" status_starts "$1" || fail "the status line did not come to \"$1\": $text"; }
# Rests the mouse on the status line and reads the tip it shows.
tip=
tip_shown() { tip=$(probe | sed -n 's/^tip 1 //p') && [[ -n $tip && $tip != *$'\n'* ]]; }
read_tip() {
  local x y w h
  read -r x y w h _ <<<"$line"
  xdotool mousemove --window "$window" $((x + 10)) $((y + h / 2))
  until_ok 20 tip_shown || fail "no tip shown on the status line"
}
# Clicks "Start" (at 41,238, 75 x 23) until the status line changes.
status_changed() { read_status && [[ $line != "$1" ]]; }
start() {
  local before attempt
  until_ok 20 read_status || fail "the status line could not be read"
  before=$line
  for attempt in 1 2 3; do
    click 78 249
    until_ok 10 status_changed "$before" && return
  done
  fail "\"Start\" did not start a run"
}

start
await_status "finished" 120
state=$(probe)
# Idle again: "Start" usable, "Cancel" not, the bar hidden.
grep -qE '^control Button( [0-9]+){4} 1 1 Start$' <<<"$state" || fail "\"Start\" is not enabled again: $state"
grep -qE '^control Button( [0-9]+){4} 0 1 Cancel$' <<<"$state" || fail "\"Cancel\" is still enabled: $state"
grep -qE '^control msctls_progress32( [0-9]+){4} 1 0 $' <<<"$state" || fail "the progress bar is still shown: $state"

expected=$(printf '%s\n' \
  "$day/Images/WhatsApp/2024/05/IMG-20240517-WA0003.jpg" \
  "$day/Images/others/IMG_20230102_101010.png" \
  "$day/Images/others/Été à Noirmoutier.jpg" \
  "$day/Images/2019/12/IMG-20191231-WA0001.jpg" \
  "$day/Video/others/clip.mp4" | sort)
actual=$(cd "$out" && find . -type f | sed 's|^\./||' | sort)
[[ $actual == "$expected" ]] || fail "the output tree is not as expected: $actual"
left=$(cd "$in" && find . -type f | grep -v '^\./DCIM/100APPLE/')
[[ $left == "./notes.txt" ]] || fail "the sources were not all moved: $left"
[[ $(cat "$out/$day/Images/2019/12/IMG-20191231-WA0001.jpg") == deep ]] || fail "the deep file changed on the way"

# What it did and what it left: what was moved and the photos and videos
# left in view, every kind, the other files and the hint in the tooltip.
read_tip
[[ $tip == "finished: 5 moved; 15 photos and videos left in the input (12 .JPG, 3 .HEIC); 1 other file left in the input (1 .txt); to collect them: brindlecot-sort --ignore-case --ext heic INPUT OUTPUT" ]] ||
  fail "tooltip: $tip"
[[ $text == "finished: 5 moved; 15 photos and videos left"* && $text != *.txt* ]] || fail "status line: $text"
echo "window_wine_e2e: finished: \"$text\", tooltip \"$tip\""
if [[ -n $screenshot ]]; then screenshot "$work" "$screenshot"; fi
xdotool mousemove --window "$window" 1 1

# A failure midway: a file stands where a year folder is wanted. A folder's
# files are taken before its subfolders', so x.png goes first.
mkdir -p "$out/$day/Images" "$in/later"
echo blocker >"$out/$day/Images/2021"
echo placed >"$in/x.png"
echo blocked >"$in/later/IMG-20210304-WA0001.jpg"
start
await_status "failed: " 120
[[ -f $out/$day/Images/others/x.png ]] || fail "x.png was not moved before the failure"
[[ -f $in/later/IMG-20210304-WA0001.jpg ]] || fail "the blocked file left the input"
read_tip
[[ $tip == "failed: a file stands there, not a folder (create folder '$(winpath "$out/$day/Images/2021")'); 1 of 2 moved before it" ]] ||
  fail "tooltip: $tip"
[[ $text == "failed: a file stands there, not a folder ("* ]] || fail "status line: $text"
echo "window_wine_e2e: failed: \"$text\", tooltip \"$tip\""
xdotool mousemove --window "$window" 1 1

# A cancel midway through a long run: the count it gives is what the disk
# holds, and every file is whole in the input or the output.
rm "$out/$day/Images/2021"
make_cancel_input 20000
start
await_status "coping " 120
click 230 249 # CancelBT at 193,238, 75 x 23
await_status "canceled" 120
read_tip
check_canceled 20000 "$day" window_wine_e2e

# Alt+F4, as a person closes the window: WM_CLOSE through the system menu.
xdotool windowfocus --sync "$window"
xdotool key alt+F4
for _ in $(seq 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$program_pid" || status=$?
program_pid=
[[ $status -eq 0 ]] || fail "exit code $status, expected 0; log: $(cat "$work/program.log")"
echo "window_wine_e2e: passed"
