#!/usr/bin/env bash
# brindlecot-sort.exe under Wine: what the POSIX cli_test checks and Wine can
# show (no signals, no pseudo-terminal): the summary, the dry run against the
# real run, JSON lines read back, the collection switches, INPUT checks.
#   bash wine_cli_test.sh WINE brindlecot-sort.exe
set -uo pipefail
wine=$1
exe=$2
export WINEDEBUG=${WINEDEBUG:--all}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
win() { echo "Z:${1//\//\\}"; }  # a Linux path as Wine's Windows name
run() {  # run ARGS...: sets out, err, status
  "$wine" "$exe" "$@" >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
  out=$(tr -d "\r" <"$tmp/stdout")
  err=$(tr -d "\r" <"$tmp/stderr")
}
today=$(date +%d-%m-%Y)

# The summary, and what was left behind.
mkdir -p "$tmp/in/sub"
printf a >"$tmp/in/IMG-20240517-WA0003.jpg"
printf bb >"$tmp/in/DSC_0001.JPG"
printf c >"$tmp/in/sub/IMG_1.HEIC"
printf dddd >"$tmp/in/sub/clip.mp4"
printf e >"$tmp/in/写真.jpg"
run --copy "$(win "$tmp/in")" "$(win "$tmp/out")"
[[ $status == 0 ]] || fail "copy: exit $status: $err"
[[ $err == "brindlecot-sort: 3 files copied, in "*$'\n'"brindlecot-sort: 2 photos and videos not collected, left in the input: 1 .HEIC, 1 .JPG"$'\n'"brindlecot-sort: --ignore-case --ext heic would collect 2 of them" ]] ||
  fail "copy summary: $err"
[[ -f "$tmp/out/$today/Images/2024/05/IMG-20240517-WA0003.jpg" && -f "$tmp/out/$today/Images/others/写真.jpg" ]] ||
  fail "copy: files not placed"

# The dry run shows what the real run then does: one file identical, one
# different under the name a file wants.
printf other >"$tmp/in/sub/x.png"
mkdir -p "$tmp/out/$today/Images/others"
printf different >"$tmp/out/$today/Images/others/x.png"
before=$(find "$tmp/out" | sort)
run --dry-run --json --ignore-case --ext heic "$(win "$tmp/in")" "$(win "$tmp/out")"
[[ $status == 0 ]] || fail "dry run: exit $status: $err"
plan=$out
[[ $(find "$tmp/out" | sort) == "$before" ]] || fail "the dry run wrote"
run --json --ignore-case --ext heic "$(win "$tmp/in")" "$(win "$tmp/out")"
[[ $status == 0 ]] || fail "move: exit $status: $err"
real=$out
# The same file lines, in the same order (skipped files and the summary
# aside); three already there, two placed, one under a numbered name.
# A real run's records carry each file's hash, which a dry run cannot know.
files() { grep '^{"type":"file"' <<<"$1" | grep -v '"action":"skipped"' | sed 's/"xxh128":"[0-9a-f]*",//'; }
[[ -n $(files "$real") && "$(files "$plan")" == "$(files "$real")" ]] || fail "dry run and real run differ: $plan / $real"
[[ $(grep -c '"action":"identical"' <<<"$real") == 3 && $(grep -c '"action":"moved"' <<<"$real") == 2 &&
  $(grep -c '"action":"renamed"' <<<"$real") == 1 && $(tail -n1 <<<"$real") == '{"type":"summary","status":"done"'* ]] ||
  fail "move: $real"
[[ -f "$tmp/out/$today/Images/others/x (2).png" && -f "$tmp/out/$today/Images/others/IMG_1.HEIC" &&
  -f "$tmp/out/$today/Images/others/DSC_0001.JPG" ]] || fail "move: files not placed"

# A journaled move, put back by its undo: the input as it was, times kept.
mkdir -p "$tmp/jin/a b" "$tmp/jin/写真"
printf one >"$tmp/jin/a b/IMG-20240517-WA0003.jpg"
printf two >"$tmp/jin/写真/clip.mp4"
touch -d '2020-02-03 04:05:06' "$tmp/jin/写真/clip.mp4"
jbefore=$(cd "$tmp/jin" && find . -type f -printf '%p %s %T@\n' | sort)
run --journal "$(win "$tmp/run.jsonl")" "$(win "$tmp/jin")" "$(win "$tmp/jout")"
[[ $status == 0 && -z $(find "$tmp/jin" -type f) ]] || fail "journaled move: exit $status: $err"
run --undo "$(win "$tmp/run.jsonl")" --json
[[ $status == 0 && $(tail -n1 <<<"$out") == *'"restored":2,'* ]] || fail "undo: exit $status: $out $err"
[[ $(cd "$tmp/jin" && find . -type f -printf '%p %s %T@\n' | sort) == "$jbefore" && ! -e "$tmp/jout" ]] ||
  fail "undo: input not as it was"

# Dates where phones and cameras write them: in the name, and the date
# taken inside the file (a JPEG whose EXIF ExifTool writes on the build
# machine), with --json telling what dated each; the undo puts all back.
mkdir -p "$tmp/din"
printf phone >"$tmp/din/IMG_20240517_123456.jpg"
printf x >"$tmp/din/DSC_0001.jpg"
if command -v convert >/dev/null && command -v exiftool >/dev/null; then
  convert -size 8x8 xc:gray "$tmp/din/DSC_0002.jpg"
  exiftool -q -overwrite_original -DateTimeOriginal='2019:08:17 10:11:12' "$tmp/din/DSC_0002.jpg"
fi
run --journal "$(win "$tmp/dates.jsonl")" --json --date-from taken,name-any "$(win "$tmp/din")" "$(win "$tmp/dout")"
[[ $status == 0 && $out == *'"date":"2024-05-17","date_from":"name-any"'* && $out == *'"date":null,"date_from":null'* &&
  -f "$tmp/dout/$today/Images/2024/05/IMG_20240517_123456.jpg" && -f "$tmp/dout/$today/Images/others/DSC_0001.jpg" ]] ||
  fail "--date-from: exit $status: $out $err"
if [[ -e "$tmp/din/DSC_0002.jpg" || -e "$tmp/dout/$today/Images/2019/08/DSC_0002.jpg" ]]; then
  [[ -f "$tmp/dout/$today/Images/2019/08/DSC_0002.jpg" ]] || fail "--date-from taken: $out"
fi
run --undo "$(win "$tmp/dates.jsonl")"
[[ $status == 0 && ! -e "$tmp/dout" && -f "$tmp/din/DSC_0001.jpg" ]] || fail "undo of a dated run: $status $err"

# --layout: the folders below OUTPUT from a template, no run day folder,
# each name decided in its own folder; the dry run shows what the run does,
# the undo puts it back; a template Windows could not hold is refused.
mkdir -p "$tmp/lin/a" "$tmp/lin/b"
printf one >"$tmp/lin/a/IMG_20240517_101010.jpg"
printf raw >"$tmp/lin/a/IMG_20240517_101010.dng"
printf two >"$tmp/lin/b/IMG_20240517_101010.jpg"
layout=(--ext dng --date-from name-any --layout '{year}/{month}/{day}' "$(win "$tmp/lin")" "$(win "$tmp/lout")")
run --dry-run --json "${layout[@]}"
plan=$out
run --journal "$(win "$tmp/layout.jsonl")" --json "${layout[@]}"
[[ $status == 0 && -n $(files "$out") && "$(files "$plan")" == "$(files "$out")" &&
  -f "$tmp/lout/2024/05/17/IMG_20240517_101010.jpg" && -f "$tmp/lout/2024/05/17/IMG_20240517_101010.dng" &&
  -f "$tmp/lout/2024/05/17/IMG_20240517_101010 (2).jpg" ]] || fail "--layout: exit $status: $plan / $out $err"
run --undo "$(win "$tmp/layout.jsonl")"
[[ $status == 0 && ! -e "$tmp/lout" && -f "$tmp/lin/b/IMG_20240517_101010.jpg" ]] || fail "undo of a layout: $status $err"
run --layout '{year}/{month}:' "$(win "$tmp/lin")" "$(win "$tmp/lout")"
[[ $status == 2 && $err == "brindlecot-sort: --layout: ':', which Windows refuses in a folder name"$'\n'"  {year}/{month}:"$'\n'"                ^"$'\n'"usage: "* ]] ||
  fail "refused layout: $status $err"

# --sidecars: a raw's edits go with it, just before it, named after the
# numbered name it takes beside another IMG_1.CR3 already there; the dry run
# shows it, the summary counts them apart, the undo takes all three back.
mkdir -p "$tmp/sin" "$tmp/sout/others"
printf raw >"$tmp/sin/IMG_1.CR3"
printf edits >"$tmp/sin/IMG_1.xmp"
printf more >"$tmp/sin/IMG_1.CR3.xmp"
printf earlier >"$tmp/sout/others/IMG_1.CR3"
touch -d '2021-03-04 05:06:07' "$tmp/sin/IMG_1.xmp"
sbefore=$(cd "$tmp/sin" && find . -type f -printf '%p %s %T@\n' | sort)
sidecars=(--sidecars --ignore-case --ext cr3 --layout '{year}/{month}' "$(win "$tmp/sin")" "$(win "$tmp/sout")")
run --dry-run "${sidecars[@]}"
for f in 'IMG_1.CR3|IMG_1 (2).CR3' 'IMG_1.xmp|IMG_1 (2).xmp' 'IMG_1.CR3.xmp|IMG_1 (2).CR3.xmp'; do
  grep -qxF "$(win "$tmp/sin/${f%|*}") -> $(win "$tmp/sout/others/${f#*|}")" <<<"$out" ||
    fail "dry run of --sidecars: no ${f%|*}: $out"
done
told="(1 under a numbered name), 2 sidecars with their photos"
[[ $status == 0 && $(wc -l <<<"$out") == 3 && $(tail -n1 <<<"$out") == "$(win "$tmp/sin/IMG_1.CR3") -> "* &&
  $err == "brindlecot-sort: dry run, nothing written: 1 file to be moved $told" ]] ||
  fail "dry run of --sidecars: exit $status: $out $err"
run --journal "$(win "$tmp/sidecars.jsonl")" "${sidecars[@]}"
[[ $status == 0 && -z $(find "$tmp/sin" -type f) && $(cat "$tmp/sout/others/IMG_1 (2).CR3") == raw &&
  $(cat "$tmp/sout/others/IMG_1 (2).xmp") == edits && $(cat "$tmp/sout/others/IMG_1 (2).CR3.xmp") == more &&
  $(cat "$tmp/sout/others/IMG_1.CR3") == earlier && $(find "$tmp/sout" -type f | wc -l) == 4 ]] ||
  fail "--sidecars: exit $status: $err"
[[ $err == "brindlecot-sort: 1 file moved $told, in "* ]] ||
  fail "--sidecars summary: $err"
run --undo "$(win "$tmp/sidecars.jsonl")" --json
[[ $status == 0 && $(tail -n1 <<<"$out") == *'"restored":3,'* &&
  $(cd "$tmp/sin" && find . -type f -printf '%p %s %T@\n' | sort) == "$sbefore" &&
  $(find "$tmp/sout" -type f) == "$tmp/sout/others/IMG_1.CR3" ]] || fail "undo of --sidecars: exit $status: $out $err"

# --name with --sidecars: a raw and its JPEG named by the time in their
# name, numbered together where an earlier JPEG holds the name, the edit
# after them; the undo gives each its own name back.
mkdir -p "$tmp/nin" "$tmp/nout/2024/05"
printf raw >"$tmp/nin/IMG_20240517_101010.CR3"
printf jpeg >"$tmp/nin/IMG_20240517_101010.JPG"
printf edit >"$tmp/nin/IMG_20240517_101010.xmp"
printf earlier >"$tmp/nout/2024/05/20240517_101010.JPG"
nbefore=$(cd "$tmp/nin" && find . -type f -printf '%p %s %T@\n' | sort)
run --journal "$(win "$tmp/named.jsonl")" --sidecars --ignore-case --ext cr3 --date-from name-any \
  --layout '{year}/{month}' --name '{year}{month}{day}_{hour}{minute}{second}' "$(win "$tmp/nin")" "$(win "$tmp/nout")"
[[ $status == 0 && -z $(find "$tmp/nin" -type f) && $(cat "$tmp/nout/2024/05/20240517_101010 (2).CR3") == raw &&
  $(cat "$tmp/nout/2024/05/20240517_101010 (2).JPG") == jpeg &&
  $(cat "$tmp/nout/2024/05/20240517_101010 (2).xmp") == edit ]] || fail "--name: exit $status: $err"
run --undo "$(win "$tmp/named.jsonl")"
[[ $status == 0 && $(cd "$tmp/nin" && find . -type f -printf '%p %s %T@\n' | sort) == "$nbefore" &&
  $(find "$tmp/nout" -type f) == "$tmp/nout/2024/05/20240517_101010.JPG" ]] || fail "undo of --name: $status $err"

# --skip-duplicates: content the library holds under another name is not
# placed again (its source removed once compared); --skip-junk leaves a NAS's
# thumbnails and a recycle bin in the input.
mkdir -p "$tmp/din/@eaDir/IMG_1.jpg" "$tmp/din/\$RECYCLE.BIN" "$tmp/dlib/2019/06"
printf same >"$tmp/dlib/2019/06/holiday.jpg"
printf same >"$tmp/din/IMG_1.jpg"
printf new >"$tmp/din/IMG_2.jpg"
printf thumb >"$tmp/din/@eaDir/IMG_1.jpg/SYNOPHOTO_THUMB_XL.jpg"
printf old >"$tmp/din/\$RECYCLE.BIN/gone.jpg"
library=(--skip-duplicates --skip-junk --layout '{year}/{month}' "$(win "$tmp/din")" "$(win "$tmp/dlib")")
run --dry-run "${library[@]}"
[[ $status == 0 && $out == *"IMG_1.jpg -> "*"holiday.jpg (already in OUTPUT)"* ]] || fail "dry run of a library: $status $out $err"
run "${library[@]}"
[[ $status == 0 && ! -e "$tmp/din/IMG_1.jpg" && -f "$tmp/dlib/others/IMG_2.jpg" && ! -e "$tmp/dlib/others/IMG_1.jpg" &&
  $(cat "$tmp/dlib/2019/06/holiday.jpg") == same && -f "$tmp/din/@eaDir/IMG_1.jpg/SYNOPHOTO_THUMB_XL.jpg" &&
  -f "$tmp/din/\$RECYCLE.BIN/gone.jpg" ]] || fail "--skip-duplicates --skip-junk: exit $status: $err"
[[ $err == *"1 already in OUTPUT (identical content)"* && $err == *"left 2 junk files (1 in "*"1 in "* ]] ||
  fail "library summary: $err"

# --library: every kind in any case, by year and month, the junk left; an
# option beside it takes its part's place; --undo refuses it.
mkdir -p "$tmp/pin/DCIM/.thumbnails"
printf heic >"$tmp/pin/DCIM/IMG_20240517_101010.HEIC"
printf thumb >"$tmp/pin/DCIM/.thumbnails/t.jpg"
run --library --copy --layout '{year}/{month}/{day}' "$(win "$tmp/pin")" "$(win "$tmp/pout")"
[[ $status == 0 && -f "$tmp/pout/2024/05/17/IMG_20240517_101010.HEIC" && ! -e "$tmp/pout/others" &&
  $err == *"left 1 junk file (1 in .thumbnails)"* ]] || fail "--library: exit $status: $err"
run --undo "$(win "$tmp/layout.jsonl")" --library
[[ $status == 2 ]] || fail "--undo --library: exit $status"

# Cards whose clips tell the time where they were shot, in two zones: a
# GoPro's header holds its own clock (23:52 on 31 May, told by its
# firmware's FIRM box), a Sony clip's XML its CreationDate with the offset
# (00:30 on 1 June, its header 22:30 UTC on 31 May); the XML travels with
# its clip under its numbered name and the undo takes both back.
be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
movie() {  # movie FILE SECONDS-SINCE-1904 [FIRM]: ftyp, moov with mvhd (and udta/FIRM)
  { printf '\0\0\0\x14ftypmp41\0\0\0\0mp41'
    if [[ -n ${3:-} ]]; then
      be32 $((8 + 108 + 8 + 8 + ${#3})); printf moov
      be32 108; printf 'mvhd\0\0\0\0'; be32 "$2"; be32 "$2"; head -c 88 /dev/zero
      be32 $((8 + 8 + ${#3})); printf udta; be32 $((8 + ${#3})); printf FIRM; printf %s "$3"
    else
      be32 $((8 + 108)); printf moov
      be32 108; printf 'mvhd\0\0\0\0'; be32 "$2"; be32 "$2"; head -c 88 /dev/zero
    fi
  } >"$1"
}
for zone in UTC0 EET-2; do  # two hours east, as Berlin in summer
  rm -rf "$tmp/card" "$tmp/cardlib"
  mkdir -p "$tmp/card/DCIM/100GOPRO" "$tmp/card/PRIVATE/M4ROOT/CLIP" "$tmp/cardlib/2024/06"
  movie "$tmp/card/DCIM/100GOPRO/GX010123.MP4" 3800044320 HD9.01.01.60.00  # 2024-05-31 23:52
  movie "$tmp/card/PRIVATE/M4ROOT/CLIP/C0001.MP4" 3800039400  # 2024-05-31 22:30 UTC
  printf '<?xml version="1.0"?>\n<NonRealTimeMeta>\n\t<CreationDate value="%s"/>\n</NonRealTimeMeta>\n' \
    2024-06-01T00:30:00+02:00 >"$tmp/card/PRIVATE/M4ROOT/CLIP/C0001M01.XML"
  printf earlier >"$tmp/cardlib/2024/06/C0001.MP4"
  TZ=$zone run --library --journal "$(win "$tmp/card-$zone.jsonl")" "$(win "$tmp/card")" "$(win "$tmp/cardlib")"
  [[ $status == 0 && -f "$tmp/cardlib/2024/05/GX010123.MP4" && -f "$tmp/cardlib/2024/06/C0001 (2).MP4" &&
    -f "$tmp/cardlib/2024/06/C0001 (2)M01.XML" && ! -e "$tmp/card/PRIVATE/M4ROOT/CLIP/C0001M01.XML" ]] ||
    fail "cards in $zone: exit $status: $err $(find "$tmp/cardlib" -type f)"
  TZ=$zone run --undo "$(win "$tmp/card-$zone.jsonl")"
  [[ $status == 0 && -f "$tmp/card/PRIVATE/M4ROOT/CLIP/C0001M01.XML" && -f "$tmp/card/PRIVATE/M4ROOT/CLIP/C0001.MP4" &&
    -f "$tmp/card/DCIM/100GOPRO/GX010123.MP4" && $(find "$tmp/cardlib" -type f -not -path "*/.brindlecot/*" | wc -l) == 1 ]] ||
    fail "undo of the cards in $zone: exit $status: $err"
done

# INPUT that is no folder: exit 2; OUTPUT inside INPUT: a warning.
run "$(win "$tmp/missing")" "$(win "$tmp/o2")"
[[ $status == 2 && $err == "brindlecot-sort: input folder not found: $(win "$tmp/missing")" ]] ||
  fail "missing input: $status $err"
run --ext txt "$(win "$tmp/in")" "$(win "$tmp/o2")"
[[ $status == 2 ]] || fail "--ext txt: exit $status"
mkdir -p "$tmp/in2"
printf a >"$tmp/in2/a.jpg"
run --copy "$(win "$tmp/in2")" "$(win "$tmp/in2/sorted")"
[[ $status == 0 && $err == "brindlecot-sort: warning: OUTPUT lies inside INPUT"* ]] || fail "output inside input: $err"

# Under a library's options an OUTPUT inside INPUT is left out of the walk:
# none of its files sorted again, nor removed as a duplicate of another.
mkdir -p "$tmp/lin/Lib/old" "$tmp/lin/Phone"
printf beach >"$tmp/lin/Lib/old/a.jpg"
printf beach >"$tmp/lin/Lib/old/b.jpg"
printf new >"$tmp/lin/Phone/IMG_20240517_101010.jpg"
run --library "$(win "$tmp/lin")" "$(win "$tmp/lin/Lib")"
[[ $status == 0 && -f "$tmp/lin/Lib/old/a.jpg" && -f "$tmp/lin/Lib/old/b.jpg" &&
  -f "$tmp/lin/Lib/2024/05/IMG_20240517_101010.jpg" &&
  $err == *"OUTPUT lies inside INPUT: its files were left out, not sorted into it again: "* ]] ||
  fail "library inside its input: $status $err"

# A folder tidied in place: what stood in place is left alone by the run and
# by its undo, which puts back what moved.
mkdir -p "$tmp/tidy/$today/Images/2024/05" "$tmp/tidy/Phone"
printf place >"$tmp/tidy/$today/Images/2024/05/IMG-20240518-WA0002.jpg"
printf new >"$tmp/tidy/Phone/IMG-20240517-WA0001.jpg"
run --journal "$(win "$tmp/tidy.jsonl")" "$(win "$tmp/tidy")" "$(win "$tmp/tidy")"
[[ $status == 0 && $err == *"1 file moved, 1 already there (identical)"* ]] || fail "tidy in place: $status $err"
run --undo "$(win "$tmp/tidy.jsonl")"
[[ $status == 0 && -f "$tmp/tidy/Phone/IMG-20240517-WA0001.jpg" &&
  $(cat "$tmp/tidy/$today/Images/2024/05/IMG-20240518-WA0002.jpg") == place ]] ||
  fail "undo of a folder tidied in place: $status $err"

((failures == 0)) && echo "all passed"
exit $((failures > 0))
