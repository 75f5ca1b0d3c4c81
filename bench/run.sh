#!/usr/bin/env bash
# Times brindlecot-sort against the reference commands, side by side, and
# prints the ratios of medians and the peak memory of a large run.
#
#   bash bench/run.sh DIR
#
# DIR (on the disk to measure) receives the generated trees; /dev/shm serves
# as the other device. Sizes and rounds come from the environment:
#   BENCH_SCALE=0.1   multiplies every file count (default 1)
#   BENCH_ROUNDS=5    timed rounds per work, after one untimed; each round
#                     runs every command once, in turn, so that a busy
#                     machine slows them alike
#   BENCH_ONLY="copy-small move-small"  runs only these works (names as printed;
#                     "memory" for the memory run, "dups-memory" for that of
#                     --skip-duplicates, "undo-memory" for that of an undo)
#   BENCH_EXIF_ROUNDS=2, BENCH_LARGE_MIB=25, BENCH_SHM=/dev/shm,
#   BENCH_BUILD=build-bench (Release build of this tree, made if missing)
# The works on NTFS, exFAT and FAT32 (ntfs-move, exfat-copy, fat-copy) need
# root and /dev/fuse: each makes a sparse image under DIR/fs, on a loop device
# of its own, and unmounts it when done or on exit. A work whose command fails
# is reported as failed, the others still run, and the bench then exits 1.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash bench/run.sh DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
scale=${BENCH_SCALE:-1}
rounds=${BENCH_ROUNDS:-5}
exif_rounds=${BENCH_EXIF_ROUNDS:-2}
large_mib=${BENCH_LARGE_MIB:-25}
shm=${BENCH_SHM:-/dev/shm}/brindlecot-bench
build=${BENCH_BUILD:-$root/build-bench}
only=${BENCH_ONLY:-}
want() { [[ -z $only || " $only " == *" $1 "* ]]; }

count() { awk -v n="$1" -v s="$scale" 'BEGIN { c = int(n * s + 0.5); print (c < 1 ? 1 : c) }'; }
n_small=$(count 50000)
n_large=$(count 40)
n_scan=$(count 300000)
n_mem=$(count 300000)
n_undo_mem=$(count 1000000)
n_exif=$(count 5000)
n_same=$(count 4000)
n_xundo=$(count 10000)
n_library=$(count 200000)
n_new=$(count 5000)
n_raw=$(count 32000)
n_pairs=$(count 16000)  # RAW+JPEG pairs: twice as many files
n_fat=$(count 300)  # fusefat takes up to 0.3 s a file in a folder of 1000

for tool in hyperfine exiftool cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRINDLECOT_TESTS=OFF -DBRINDLECOT_GUI=OFF >/dev/null
cmake --build "$build" -j2 --target brindlecot-sort bench_tree rename_floor peak_rss >/dev/null
sort_bin=$build/cli/brindlecot-sort
tree_bin=$build/bench/bench_tree
floor_bin=$build/bench/rename_floor
peak_bin=$build/bench/peak_rss

trees=$dir/trees
work=$dir/work
results=$dir/results
mkdir -p "$results"
rm -f "$results"/*.times "$results"/*.failed "$results"/*.failing "$results"/*.skipped "$results"/*.stderr
rm -rf "$work" "$shm"
mkdir -p "$work" "$shm"
mounts=()
loops=()
cleanup() {
  local m d
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  for d in "${loops[@]}"; do losetup -d "$d" 2>/dev/null || true; done
  rm -rf "$dir/fs"
  mounts=()
  loops=()
}
trap 'cleanup; rm -rf "$shm"' EXIT

echo "== generating trees in $trees"
# Raised whenever bench_tree makes a kind of tree otherwise, so that trees
# made before are made again.
tree_rev=2
gen() {  # name kind count [arg]
  local stamp="$trees/$1.made-r$tree_rev-$3-${4:-}"
  if [[ ! -e $stamp ]]; then
    rm -rf "$trees/$1" "$trees/$1".made-*
    "$tree_bin" "$2" "$trees/$1" "$3" ${4:+"$4"}
    touch "$stamp"
  fi
}
mkdir -p "$trees"
gen small small "$n_small"
gen large large "$n_large" "$large_mib"
gen scan scan "$n_scan"
gen jpg jpg "$n_exif"
gen samename samename "$n_same"
gen xundo small "$n_xundo"
# --skip-duplicates: a library, and a batch of new files for it.
if want dups-walk || want dups-run || want dups-memory; then
  gen library library "$n_library"
  gen newfiles library "$n_new" 1
fi
# Few files for FAT32: fusefat is slow per file.
if want fat-copy; then
  gen fatsmall small "$n_fat"
fi
# A camera's raws, all of one size, for --skip-duplicates among them.
if want dups-raw; then
  gen raw raw "$n_raw"
fi
# The small tree with an editor's XMP beside every 10th photo, for --sidecars.
if want move-sidecars-xmp; then
  gen sidecars sidecars "$n_small"
fi
# A camera shooting RAW+JPEG, for the files of one shot placed as one.
if want move-pairs; then
  gen pairs pairs "$n_pairs"
fi
# A camera's card, dated only inside the files, for sorting by the date taken.
gen exifdated exif "$n_exif"
sync

# A work whose command (or preparation) failed: its reason, for the report,
# in NAME.failed. Args: name round.
failed() {
  local name=$1 why label
  if [[ -s $results/$name.failing ]]; then
    read -r label _ <"$results/$name.failing"
    why="$(cat "$results/$name.failing"): $(grep -m1 . "$results/$name.$label.stderr" 2>/dev/null || true)"
  else
    why=$(grep -m1 . "$results/$name.err" || echo "hyperfine failed")
  fi
  echo "   FAILED in round $2: $why" >&2
  echo "$why" >"$results/$name.failed"
  rm -f "$results/$name.times"
}

# One work: every round runs each command once, with its own preparation.
# Args: name rounds, then triples of label, prepare, command.
bench() {
  local name=$1 n=$2
  shift 2
  want "$name" || return 0
  local args=() r
  # Each command keeps its own stderr, and a failing one leaves its label
  # and exit status, so that the report can say which failed and why.
  rm -f "$results/$name".*.stderr "$results/$name.failed" "$results/$name.failing"
  while (($#)); do
    args+=(-n "$1" --prepare "$2"
      "{ $3; } 2>$results/$name.$1.stderr || { s=\$?; echo '$1 exit' \$s >$results/$name.failing; exit \$s; }")
    shift 3
  done
  echo "== $name"
  : >"$results/$name.times"
  # Round 0 is not timed: it reads the tree into the cache, which would
  # otherwise be charged to whichever command runs first.
  for ((r = 0; r <= n; r++)); do
    if ! hyperfine --runs 1 --style none --export-csv "$results/$name.csv" "${args[@]}" >/dev/null \
      2>"$results/$name.err"; then
      failed "$name" "$r"
      return 0
    fi
    ((r == 0)) || tail -n +2 "$results/$name.csv" | cut -d, -f1,2 >>"$results/$name.times"
  done
  awk -F, '{ t[$1] = t[$1] sprintf(" %.3f", $2) } END { for (l in t) printf "   %-12s%s\n", l, t[l] }' \
    "$results/$name.times"
}

# The median time of one label in one work.
median() {
  awk -F, -v l="$2" '$1 == l { print $2 }' "$results/$1.times" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

S=$sort_bin
W=$work

bench copy-small "$rounds" \
  brindlecot "rm -rf $W/out $W/cp; sync" "$S --copy $trees/small $W/out" \
  cp-sync "rm -rf $W/out $W/cp; sync" "cp -r $trees/small $W/cp && sync"

bench copy-large "$rounds" \
  brindlecot "rm -rf $W/out $W/cp; sync" "$S --copy $trees/large $W/out" \
  cp-sync "rm -rf $W/out $W/cp; sync" "cp -r $trees/large $W/cp && sync"

# Move within one file system. The input is a fresh copy of the tree, as a
# user's sources are: deleting a hard-linked twin would free no data and make
# copy-then-delete look cheaper than it is (a rename costs the same for both).
fresh_in="rm -rf $W/in $W/out $W/flat; cp -r $trees/small $W/in; mkdir $W/flat; sync"
bench move-small "$rounds" \
  brindlecot "$fresh_in" "$S $W/in $W/out" \
  floor "$fresh_in" "$floor_bin $W/in $W/flat" \
  copy-delete "$fresh_in" "$S --copy $W/in $W/out && rm -r $W/in"

# The same move with a journal, and the undo of that move: the journal is
# one write per group of files and one sync at the end. Its records carry
# each file's hash, read once before its rename.
fresh_journal="rm -f $W/run.jsonl; $fresh_in"
bench journal "$rounds" \
  journal "$fresh_journal" "$S --journal $W/run.jsonl $W/in $W/out" \
  plain "$fresh_journal" "$S $W/in $W/out" \
  undo "$fresh_journal; $S --journal $W/run.jsonl $W/in $W/out; sync" "$S --undo $W/run.jsonl"

# --library records its run in OUTPUT, with each file's hash: weighed
# against the same run without its history (--no-history), and the history's
# added time against xxh128sum over the files (one read of their bytes).
fresh_lib="rm -rf $W/in $W/out; cp -r $trees/small $W/in; sync"
bench library-history "$rounds" \
  history "$fresh_lib" "$S --library $W/in $W/out" \
  nohistory "$fresh_lib" "$S --library --no-history $W/in $W/out" \
  xxh128sum "$fresh_lib" "find $W/in -type f -print0 | xargs -0 xxh128sum >/dev/null"

# The large files copied into a library, hashed as they are copied,
# against the same copy without its history (in the kernel).
fresh_large="rm -rf $W/out; sync"
bench copy-large-hash "$rounds" \
  hashed "$fresh_large" "$S --library --copy $trees/large $W/out" \
  nohash "$fresh_large" "$S --library --copy --no-history $trees/large $W/out" \
  xxh128sum "true" "find $trees/large -type f -print0 | xargs -0 xxh128sum >/dev/null"

bench move-xdev-small "$rounds" \
  brindlecot "rm -rf $shm/in $W/out $W/cp; cp -r $trees/small $shm/in; sync" "$S $shm/in $W/out" \
  cp-sync-rm "rm -rf $shm/in $W/out $W/cp; cp -r $trees/small $shm/in; sync" "cp -r $shm/in $W/cp && sync && rm -r $shm/in"

bench move-xdev-large "$rounds" \
  brindlecot "rm -rf $shm/in $W/out $W/cp; cp -r $trees/large $shm/in; sync" "$S $shm/in $W/out" \
  cp-sync-rm "rm -rf $shm/in $W/out $W/cp; cp -r $trees/large $shm/in; sync" "cp -r $shm/in $W/cp && sync && rm -r $shm/in"

# A copy from /dev/shm into OUTPUT on the disk with --backup onto another
# file system (/dev/shm again: the backup's copies cost what the disk's do
# only where both are disks), against each destination alone: the source
# is read once for both, the disk is the slower. A run with a backup hashes
# every file to check each copy: weighed too against the disk alone hashed
# alike (--journal hashes every file it records).
for size in small large; do
  want "backup-$size" || continue
  src=$shm/backup-$size-in
  rm -rf "$src" && cp -r "$trees/$size" "$src"
  fresh_backup="rm -rf $W/out $W/alone.jsonl $shm/bk $shm/bk-alone; mkdir $shm/bk; sync"
  bench "backup-$size" "$rounds" \
    backup "$fresh_backup" "$S --copy --backup $shm/bk $src $W/out" \
    disk-alone "$fresh_backup" "$S --copy $src $W/out" \
    disk-hashed "$fresh_backup" "$S --copy --journal $W/alone.jsonl $src $W/out" \
    shm-alone "$fresh_backup" "$S --copy $src $shm/bk-alone"
  rm -rf "$src" "$shm/bk" "$shm/bk-alone"
done

# A journaled move to another file system, and its undo: each file copied
# back, flushed, checked, and its sorted file set aside, checked and deleted.
fresh_xundo="rm -rf $shm/in $W/out $W/run.jsonl; cp -r $trees/xundo $shm/in; sync"
bench undo-xdev "$rounds" \
  move "$fresh_xundo" "$S --journal $W/run.jsonl $shm/in $W/out" \
  undo "$fresh_xundo; $S --journal $W/run.jsonl $shm/in $W/out; sync" "$S --undo $W/run.jsonl"
rm -rf "$shm/in"

bench scan "$((rounds * 3))" \
  brindlecot "true" "$S --dry-run $trees/scan $W/out" \
  find "true" "find $trees/scan -type f -name '*.jpg'"

# A re-run over files of one name that the first run already placed, as
# after an interrupted run: each must be recognised, in linear time (the
# re-run also copies each file ahead before recognising it, hence the bound).
bench rerun "$rounds" \
  brindlecot "rm -rf $W/out; $S --copy $trees/samename $W/out; sync" "$S --copy $trees/samename $W/out" \
  first-run "rm -rf $W/out; sync" "$S --copy $trees/samename $W/out"

bench exif "$exif_rounds" \
  brindlecot "rm -rf $W/out $W/exif; sync" "$S --copy $trees/jpg $W/out" \
  exiftool "rm -rf $W/out $W/exif; sync" \
  "exiftool -q -q -r -o . '-Directory<FileModifyDate' -d $W/exif/%Y/%m $trees/jpg && sync"
# Sorting a camera's card by the date taken: ExifTool reads each file's
# DateTimeOriginal as we do.
bench date-taken "$exif_rounds" \
  brindlecot "rm -rf $W/out $W/exif; sync" "$S --copy --date-from taken $trees/exifdated $W/out" \
  exiftool "rm -rf $W/out $W/exif; sync" \
  "exiftool -q -q -r -o $W/exif/ -d $W/exif/%Y/%m '-Directory<DateTimeOriginal' $trees/exifdated && sync"
# What reading every file's date costs a move by renames.
bench move-dated "$rounds" \
  dated "$fresh_in" "$S --date-from taken,name-any $W/in $W/out" \
  plain "$fresh_in" "$S $W/in $W/out"
# The same move into one library by year and month, against the run day's layout.
bench move-layout "$rounds" \
  layout "$fresh_in" "$S --layout '{year}/{month}' $W/in $W/out" \
  plain "$fresh_in" "$S $W/in $W/out"
# --sidecars and --skip-junk, as --library takes them, against the plain
# move of the same small files: what looking for sidecars and junk costs.
bench move-sidecars "$rounds" \
  sidecars "$fresh_in" "$S --sidecars --skip-junk $W/in $W/out" \
  plain "$fresh_in" "$S $W/in $W/out"
# The same with an XMP beside every 10th photo, against the plain move of
# that tree, whose XMPs then stay in the input: a tenth more files moved.
fresh_sidecars="rm -rf $W/in $W/out; cp -r $trees/sidecars $W/in; sync"
bench move-sidecars-xmp "$rounds" \
  sidecars "$fresh_sidecars" "$S --sidecars --skip-junk $W/in $W/out" \
  plain "$fresh_sidecars" "$S $W/in $W/out"
# --name from the date and the time of day, against the same move keeping
# the names. Both arms date by --date-from modified: the default rule reads
# no time of day from these names, and a template whose tokens have no
# value for a file keeps its own name, so without it --name would change
# nothing. Under --name each rename waits for its file's turn on the job
# thread, none is made ahead by the helpers. The input keeps the tree's
# file times: a plain cp -r gives every file the second it was copied in,
# and the files of one second would be numbered, at a cost that grows with
# the square of their count in a folder.
fresh_timed="rm -rf $W/in $W/out; cp -r --preserve=timestamps $trees/small $W/in; sync"
bench move-name "$rounds" \
  name "$fresh_timed" "$S --date-from modified --name '{year}{month}{day}_{hour}{minute}{second}' $W/in $W/out" \
  plain "$fresh_timed" "$S --date-from modified $W/in $W/out"
# RAW+JPEG pairs, 1000 a camera folder: with --sidecars the two halves of a
# shot are found in their folder and placed as one at the leader's turn,
# without it each file on its own.
fresh_pairs="rm -rf $W/in $W/out; cp -r $trees/pairs $W/in; sync"
bench move-pairs "$rounds" \
  groups "$fresh_pairs" "$S --sidecars --ignore-case --ext cr2 $W/in $W/out" \
  plain "$fresh_pairs" "$S --ignore-case --ext cr2 $W/in $W/out"
rm -rf "$W/out" "$W/exif" "$W/cp" "$W/in" "$W/flat" "$W/run.jsonl"

# --skip-duplicates into a library: the walk of OUTPUT before the run (a dry
# run of one new file is the walk and one look-up) against find listing the
# same tree with every file's size; then a move of the new files, with and
# without the option. The library is put back as it was before each round.
L=$trees/library
one_new="rm -rf $W/one; mkdir -p $W/one; cp $trees/newfiles/*/*/f00000/NEW_0.jpg $W/one/; sync"
bench dups-walk "$rounds" \
  index "$one_new" "$S --skip-duplicates --dry-run $W/one $L" \
  find "true" "find $L -type f -printf '%s %p\n' >/dev/null"
fresh_new="rm -rf $W/new \$(ls -d $L/[0-9][0-9]-*-* 2>/dev/null); cp -r $trees/newfiles $W/new; sync"
bench dups-run "$rounds" \
  skip "$fresh_new" "$S --skip-duplicates $W/new $L" \
  plain "$fresh_new" "$S $W/new $L"
rm -rf "$W/new" "$W/one" $(ls -d "$L"/[0-9][0-9]-*-* 2>/dev/null)
# A move of raws that all have one size into an empty OUTPUT, with and
# without the option: every file meets all the others of its size, each is
# hashed once and looked up by its hash.
fresh_raw="rm -rf $W/in $W/out; cp -r $trees/raw $W/in; sync"
bench dups-raw "$rounds" \
  skip "$fresh_raw" "$S --ignore-case --ext nef --skip-duplicates $W/in $W/out" \
  plain "$fresh_raw" "$S --ignore-case --ext nef $W/in $W/out"
rm -rf "$W/in" "$W/out"

# --verify of a library (the small and the large files copied in by
# --library) against xxh128sum -c of its hash list: both read every byte
# once, from the cache after round 0.
if want verify; then
  V=$W/vlib
  rm -rf "$V"
  mkdir -p "$W/vin"
  cp -r "$trees/small" "$W/vin/small"
  cp -r "$trees/large" "$W/vin/large"
  "$S" --library --copy -q "$W/vin" "$V"
  rm -rf "$W/vin"
  vlist=$(ls "$V"/.brindlecot/runs/*.xxh128 | head -1)
fi
bench verify "$rounds" \
  brindlecot "true" "$S --verify $W/vlib" \
  xxh128sum "true" "cd $W/vlib && xxh128sum -c --quiet ${vlist:-none}"
rm -rf "$W/vlib"

# Users' disks through FUSE. Each work makes its volume afresh: a sparse
# image under DIR/fs on a loop device of its own, unmounted when the work
# ends (cleanup, also on exit).
skipped() {  # name why
  echo "== $1: skipped: $2"
  echo "$2" >"$results/$1.skipped"
}
fs_ready() {  # fuse|nofuse, then the tools; prints why not
  local fuse=$1 t
  shift
  ((EUID == 0)) || { echo "needs root (a loop device and a mount)"; return 1; }
  [[ $fuse == nofuse || -c /dev/fuse ]] || { echo "needs /dev/fuse"; return 1; }
  for t in losetup "$@"; do
    command -v "$t" >/dev/null || { echo "needs $t"; return 1; }
  done
}
fat_kernel() { grep -qw vfat /proc/filesystems; }
fs_volume() {  # name kind MiB: mounts DIR/fs/KIND, or marks the work failed
  local img=$dir/fs/$2.img mnt=$dir/fs/$2 log=$results/$1.volume.log dev
  if mkdir -p "$mnt" && rm -f "$img" && truncate -s "${3}M" "$img" && dev=$(losetup --find --show "$img"); then
    loops+=("$dev")
    if case $2 in
      ntfs) mkntfs -Q "$dev" && ntfs-3g "$dev" "$mnt" ;;
      exfat) mkfs.exfat "$dev" && mount.exfat-fuse "$dev" "$mnt" ;;
      fat) mkfs.fat -F 32 "$dev" &&
        if fat_kernel; then mount -t vfat "$dev" "$mnt"; else fusefat -o rw+ "$dev" "$mnt"; fi ;;
    esac >"$log" 2>&1; then
      mounts+=("$mnt")
      return 0
    fi
  fi
  echo "== $1: FAILED: could not make and mount a $2 volume on $img (see $log)" >&2
  echo "could not make and mount a $2 volume" >"$results/$1.failed"
  return 1
}

# A move within one NTFS volume (ntfs-3g), input and output on it, against
# the rename floor there. Each round copies the tree onto the volume afresh.
if want ntfs-move; then
  if ! why=$(fs_ready fuse ntfs-3g mkntfs); then
    skipped ntfs-move "$why"
  elif fs_volume ntfs-move ntfs $((1024 + n_small * 24 / 1024)); then
    N=$dir/fs/ntfs
    fresh_ntfs="rm -rf $N/in $N/out $N/flat; cp -r $trees/small $N/in; mkdir $N/flat; sync"
    bench ntfs-move "$rounds" \
      brindlecot "$fresh_ntfs" "$S $N/in $N/out" \
      floor "$fresh_ntfs" "$floor_bin $N/in $N/flat"
  fi
  cleanup
fi

# A --copy of small files from /dev/shm onto exFAT or FAT32 against cp -r
# onto the same volume. Both keep a folder's entries in a list that every
# create walks, so a file costs with the size of its folder: the source is
# the tree as brindlecot lays it out (sorted once on /dev/shm), so that cp -r
# fills the same folders as full as the sort does. From the phone's folders
# of 20, cp -r would do a cheaper work than the sort's, whose others/ holds
# 45 % of the files.
fs_copy() {  # name kind tree MiB fuse|nofuse tools...
  local name=$1 kind=$2 tree=$3 mib=$4 fuse=$5 why V src=$shm/$1-src
  shift 5
  want "$name" || return 0
  if ! why=$(fs_ready "$fuse" "$@"); then
    skipped "$name" "$why"
    return 0
  fi
  if fs_volume "$name" "$kind" "$mib"; then
    V=$dir/fs/$kind
    rm -rf "$src"
    if "$S" --copy "$tree" "$src" 2>/dev/null; then
      bench "$name" "$rounds" \
        brindlecot "rm -rf $V/out $V/cp; sync" "$S --copy $src $V/out" \
        cp-sync "rm -rf $V/out $V/cp; sync" "cp -r $src $V/cp && sync"
    else
      echo "== $name: FAILED: could not sort the source onto $shm" >&2
      echo "could not sort the source onto $shm" >"$results/$name.failed"
    fi
    rm -rf "$src"
  fi
  cleanup
}
fs_copy exfat-copy exfat "$trees/small" $((1024 + n_small * 48 / 1024)) fuse mkfs.exfat mount.exfat-fuse
if fat_kernel; then
  fat_driver=vfat
  fs_copy fat-copy fat "$trees/fatsmall" 1024 nofuse mkfs.fat
else
  fat_driver=fusefat
  fs_copy fat-copy fat "$trees/fatsmall" 1024 fuse mkfs.fat fusefat
fi

if want dups-memory; then
  echo "== dups-memory: --skip-duplicates, $n_new new files into $n_library"
  rm -rf "$W/new"
  cp -r "$trees/newfiles" "$W/new"
  sync
  dups_skip_kib=$("$peak_bin" "$S" --skip-duplicates "$W/new" "$L" 2>&1 >/dev/null | awk '/^peak_rss_kib/ { print $2 }')
  rm -rf "$W/new" $(ls -d "$L"/[0-9][0-9]-*-* 2>/dev/null)
  cp -r "$trees/newfiles" "$W/new"
  sync
  dups_plain_kib=$("$peak_bin" "$S" "$W/new" "$L" 2>&1 >/dev/null | awk '/^peak_rss_kib/ { print $2 }')
  rm -rf "$W/new" $(ls -d "$L"/[0-9][0-9]-*-* 2>/dev/null)
  library_path_bytes=$(find "$L" -type f -printf '%p\n' | awk '{ b += length($0) } END { print b + 0 }')
fi

if want memory; then
  echo "== memory: moving $n_mem files"
  rm -rf "$W/mem"
  "$tree_bin" small "$W/mem/in" "$n_mem" 0
  path_bytes=$(find "$W/mem/in" -type f -printf '%p\n' | awk '{ b += length($0) } END { print b + 0 }')
  sync
  peak_kib=$("$peak_bin" "$S" "$W/mem/in" "$W/mem/out" 2>&1 >/dev/null | awk '/^peak_rss_kib/ { print $2 }')
  rm -rf "$W/mem"
fi

# The undo of a journaled move of many empty files: what it keeps a file,
# its journal read from the end in blocks; the peaks of the undo of one
# file (the program, its buffers and threads) and of the move beside it.
undo_peak() {  # count: sets undo_peak_kib, of the undo of a journaled move of that many files
  rm -rf "$W/umem"
  "$tree_bin" small "$W/umem/in" "$1" 0
  sync
  undo_move_kib=$("$peak_bin" "$S" --journal "$W/umem/run.jsonl" "$W/umem/in" "$W/umem/out" 2>&1 >/dev/null |
    awk '/^peak_rss_kib/ { print $2 }')
  undo_journal_bytes=$(stat -c %s "$W/umem/run.jsonl")
  sync
  undo_peak_kib=$("$peak_bin" "$S" --undo "$W/umem/run.jsonl" 2>&1 >/dev/null | awk '/^peak_rss_kib/ { print $2 }')
  rm -rf "$W/umem"
}
if want undo-memory; then
  echo "== undo-memory: the undo of $n_undo_mem journaled moves"
  undo_peak 1
  undo_one_kib=$undo_peak_kib
  undo_peak "$n_undo_mem"
  undo_kib=$undo_peak_kib
fi

# The median of the ratios of one round's two runs: on a machine whose
# speed drifts, the pairs that ran side by side. Args: work label-a label-b.
paired() {
  awk -F, -v a="$2" -v b="$3" '$1 == a { x[++na] = $2 } $1 == b { y[++nb] = $2 }
    END { n = na < nb ? na : nb; for (i = 1; i <= n; i++) print x[i] / y[i] }' "$results/$1.times" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) m = v[(NR + 1) / 2]; else m = (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m }'
}

# ---------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() {  # work, ours, ref, ratio, paired, target, ok
  printf '| %-48s | %8.3f s | %8.3f s | %6s | %6s | %-10s | %-4s |\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}
check() {  # op "~": a figure to read, no target
  awk -v r="$1" -v op="$2" -v t="$3" 'BEGIN { if (op == "~") { print "-"; exit } ok = op == "<=" ? r <= t : r >= t; print ok ? "ok" : "MISS" }'
}

echo
echo "Ratios of medians (and medians of each round's ratio), $rounds rounds (exif $exif_rounds, scan $((rounds * 3))), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo
printf '| %-48s | %10s | %10s | %6s | %6s | %-10s | %-4s |\n' "work (brindlecot-sort vs reference)" "ours" "reference" "ratio" "paired" "target" ""
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "------------" "------------" "--------" "--------" "------------" "------"
line() {  # work name label-ours label-ref op target [inverse]
  local a b r p
  if [[ -e $results/$2.failed ]]; then
    printf '| %-48s | FAILED: %s |\n' "$1" "$(cat "$results/$2.failed")"
    return 0
  elif [[ -e $results/$2.skipped ]]; then
    printf '| %-48s | skipped: %s |\n' "$1" "$(cat "$results/$2.skipped")"
    return 0
  fi
  [[ -e $results/$2.times ]] || return 0
  a=$(median "$2" "$3")
  b=$(median "$2" "$4")
  if [[ ${7:-} == inverse ]]; then
    r=$(ratio "$b" "$a")
    p=$(paired "$2" "$4" "$3")
  else
    r=$(ratio "$a" "$b")
    p=$(paired "$2" "$3" "$4")
  fi
  row "$1" "$a" "$b" "$r" "$p" "$5 $6" "$(check "$r" "$5" "$6")"
}
line "copy, $n_small small files vs cp -r + sync" copy-small brindlecot cp-sync "<=" 0.8
line "copy, $n_large x ${large_mib} MiB vs cp -r + sync" copy-large brindlecot cp-sync "<=" 1.15
line "move one fs, $n_small small vs rename floor" move-small brindlecot floor "<=" 1.3
line "  --copy then delete, as times the move" move-small brindlecot copy-delete ">=" 8 inverse
line "move one fs, $n_small small: --journal vs without" journal journal plain "~" ""
line "  its --undo vs the move itself" journal undo plain "<=" 1.3
line "--library, $n_small small moved: with its history vs --no-history" library-history history nohistory "~" ""
# What the history and hashes add, against one read of the files' bytes.
if [[ -e $results/library-history.times && ! -e $results/library-history.failed ]]; then
  a=$(median library-history history) b=$(median library-history nohistory) x=$(median library-history xxh128sum)
  r=$(awk -v a="$a" -v b="$b" -v x="$x" 'BEGIN { printf "%.2f", a / (b + x) }')
  row "  with its history vs without + xxh128sum of the files" "$a" \
    "$(awk -v b="$b" -v x="$x" 'BEGIN { print b + x }')" "$r" "-" "<= 1.1" "$(check "$r" "<=" 1.1)"
fi
line "copy into a library, $n_large x ${large_mib} MiB: with its history vs --no-history" copy-large-hash hashed nohash "<=" 1.1
line "  with its history vs xxh128sum of the files" copy-large-hash hashed xxh128sum "~" ""
line "move /dev/shm to disk, small vs cp+sync+rm" move-xdev-small brindlecot cp-sync-rm "<=" 1.3
line "move /dev/shm to disk, large vs cp+sync+rm" move-xdev-large brindlecot cp-sync-rm "<=" 1.2
line "copy /dev/shm to disk, $n_small small: --backup onto /dev/shm vs disk alone" backup-small backup disk-alone \
  "<=" 1.1
line "copy /dev/shm to disk, $n_large large: --backup onto /dev/shm vs disk alone" backup-large backup disk-alone \
  "<=" 1.1
line "  small, vs the disk alone hashed alike" backup-small backup disk-hashed "~" ""
line "  large, vs the disk alone hashed alike" backup-large backup disk-hashed "~" ""
line "--undo of a move /dev/shm to disk, $n_xundo small, vs the move" undo-xdev undo move "<=" 3
line "scan only, $n_scan entries vs find" scan brindlecot find "<=" 1.0
line "re-run, $n_same files of one name vs first run" rerun brindlecot first-run "<=" 3.0
line "copy, $n_exif files: ExifTool as times ours" exif brindlecot exiftool ">=" 50 inverse
line "copy by date taken, $n_exif JPEGs: ExifTool as times ours" date-taken brindlecot exiftool ">=" 50 inverse
line "move one fs, $n_small small: taken,name-any vs name" move-dated dated plain "<=" 2
line "move one fs, $n_small small: --layout {year}/{month} vs without" move-layout layout plain "<=" 1.1
line "move one fs, $n_small small: --sidecars --skip-junk vs without" move-sidecars sidecars plain "<=" 1.1
line "  the same, an XMP by every 10th photo (moved too)" move-sidecars-xmp sidecars plain "~" ""
line "move one fs, $n_small small, by modified: --name date_time vs without" move-name name plain "<=" 1.1
line "move one fs, $n_pairs RAW+JPEG pairs: --sidecars vs without" move-pairs groups plain "<=" 1.1
line "--skip-duplicates: walk of $n_library files vs find -printf" dups-walk index find "<=" 1.5
line "  move of $n_new new files into them, vs without" dups-run skip plain "~" ""
line "--skip-duplicates: move of $n_raw raws of one size vs without" dups-raw skip plain "<=" 2
line "--verify of $n_small small + $n_large large files vs xxh128sum -c" verify brindlecot xxh128sum "<=" 1.1
line "move in one NTFS volume (ntfs-3g), $n_small small vs rename floor" ntfs-move brindlecot floor "<=" 1.5
line "copy /dev/shm to exFAT (exfat-fuse), $n_small small vs cp -r + sync" exfat-copy brindlecot cp-sync "<=" 1.0
line "copy /dev/shm to FAT32 ($fat_driver), $n_fat small (few: slow per file) vs cp -r + sync" fat-copy brindlecot \
  cp-sync "<=" 1.0
echo
if want dups-memory; then
  per_file=$(awk -v a="$dups_skip_kib" -v b="$dups_plain_kib" -v n="$n_library" 'BEGIN { printf "%.0f", (a - b) * 1024 / n }')
  per_path=$(awk -v p="$library_path_bytes" -v n="$n_library" 'BEGIN { printf "%.0f", p / n }')
  printf 'peak memory, --skip-duplicates, %s new files into %s: %s KiB (without: %s KiB): %s bytes a library file, its name included (its whole path: %s bytes); target beyond the path <= 100: %s\n' \
    "$n_new" "$n_library" "$dups_skip_kib" "$dups_plain_kib" "$per_file" "$per_path" "$( ((per_file <= 100)) && echo ok || echo MISS)"
fi
if want undo-memory; then
  # The target is for a million files: fewer, and the program and its
  # buffers (the undo of one file's) weigh on each.
  undo_per_file=$(awk -v k="$undo_kib" -v n="$n_undo_mem" 'BEGIN { printf "%.0f", k * 1024 / n }')
  undo_check=-
  ((n_undo_mem < 1000000)) || undo_check=$( ((undo_per_file <= 200)) && echo ok || echo MISS)
  printf 'peak memory, --undo of %s journaled moves: %s KiB, %s bytes a file (of one: %s KiB; the move: %s KiB; the journal: %s bytes); target at 1,000,000 <= 200: %s\n' \
    "$n_undo_mem" "$undo_kib" "$undo_per_file" "$undo_one_kib" "$undo_move_kib" "$undo_journal_bytes" "$undo_check"
fi
status=0
! compgen -G "$results/*.failed" >/dev/null || status=1
want memory || exit "$status"
limit_kib=$(awk -v p="$path_bytes" 'BEGIN { printf "%d", (2.5 * p + 30 * 1024 * 1024) / 1024 }')
printf 'peak memory, move of %s files: %s KiB; limit 2.5 x %s path bytes + 30 MB = %s KiB: %s\n' \
  "$n_mem" "$peak_kib" "$path_bytes" "$limit_kib" "$( ((peak_kib <= limit_kib)) && echo ok || echo MISS)"
exit "$status"
