# The end line's end-to-end checks both toolkits make, sourced by their
# scripts. They set $in and $out, and define fail; the line's text and its
# tooltip are in $text and $tip when a check reads them.

# A long run to cancel midway: `total` empty photos and a text file.
make_cancel_input() {  # total
  rm -rf "${in:?}"/*
  mkdir -p "$in/bulk"
  echo text >"$in/notes.txt"
  (cd "$in/bulk" && seq -f 'IMG_%05g.png' "$1" | xargs touch)
}

# After the cancel: the count the line gives is what the disk holds, and
# every file is whole in the input or the output.
check_canceled() {  # total day label
  local total=$1 day=$2 label=$3 done_files left_files
  done_files=$(find "$out/$day/Images/others" -name 'IMG_[0-9][0-9][0-9][0-9][0-9].png' | wc -l)
  left_files=$(find "$in/bulk" -type f | wc -l)
  ((done_files + left_files == total)) || fail "$done_files sorted and $left_files left of $total"
  ((done_files < total)) || fail "the run was not canceled midway"
  [[ $tip == "canceled: $done_files of $total moved; nothing is half-moved" ]] || fail "tooltip: $tip"
  [[ $text == "canceled: $done_files of $total moved"* ]] || fail "status line: $text"
  echo "$label: canceled: \"$text\", tooltip \"$tip\""
}
