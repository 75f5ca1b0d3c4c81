#!/usr/bin/env bash
# Extra test stages, run by scripts/test.sh: bounded libFuzzer runs (clang)
# of the destination rule, the date reader, the sidecar reader, the clip
# XML reader and the hash list reader, each seeded from its checked-in
# corpus, for 20 s each; set BRINDLECOT_FUZZ_SECONDS for a longer run of each.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${BRINDLECOT_FUZZ_SECONDS:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target destination_rule_fuzz taken_date_fuzz sidecar_date_fuzz \
  clip_xml_fuzz hash_list_fuzz

# fuzz NAME WHAT CORPUS MAX_LEN
fuzz() {
  local name=$1 what=$2 corpus=$3 max_len=$4
  echo "--- fuzzing the $what for ${seconds} s"
  # New inputs go to a scratch corpus; the checked-in one stays as it is.
  local work
  work=$(mktemp -d)
  mkdir "$work/corpus"
  cp "$corpus"/* "$work/corpus/"
  local log=$work/fuzz.log
  if ! (cd "$work" && "$OLDPWD/build-fuzz/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
        -print_final_stats=1 corpus >"$log" 2>&1); then
    tail -40 "$log"
    echo "fuzz: an input broke the $what; it is saved in build-fuzz/ as crash-*"
    cp "$work"/crash-* build-fuzz/ 2>/dev/null || true
    rm -rf "$work"
    exit 1
  fi
  grep -E '^Done|number_of_executed_units|new_units_added' "$log"
  rm -rf "$work"
  echo "fuzz: no invariant of the $what broken"
}

fuzz destination_rule "destination rule" tests/fuzz/corpus 512
# The seeds are up to a few KiB; room to grow a segment or a box beyond them.
fuzz taken_date "date reader" tests/fuzz/taken-date-corpus 16384
# XMP and Takeout seeds of a few KiB, as the date reader's.
fuzz sidecar_date "sidecar reader" tests/fuzz/sidecar-date-corpus 16384
# Lists of a few lines; room for many more and for long names.
fuzz hash_list "hash list reader" tests/fuzz/hash-list-corpus 4096
# A clip's XML is a few KiB.
fuzz clip_xml "clip XML reader" tests/fuzz/clip-xml-corpus 16384
