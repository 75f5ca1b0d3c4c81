#!/usr/bin/env bash
# Extra test stages, run by scripts/test.sh: a bounded libFuzzer run of the
# destination rule (clang), seeded from the checked-in corpus. Set
# BRINDLECOT_FUZZ_SECONDS for a longer run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${BRINDLECOT_FUZZ_SECONDS:-60}

echo "--- fuzzing the destination rule for ${seconds} s"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target destination_rule_fuzz
# New inputs go to a scratch corpus; the checked-in one stays as it is.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp tests/fuzz/corpus/* "$work/corpus/"
log=$work/fuzz.log
if ! (cd "$work" && "$OLDPWD/build-fuzz/tests/fuzz/destination_rule_fuzz" -max_total_time="$seconds" -max_len=512 \
      -print_final_stats=1 corpus >"$log" 2>&1); then
  tail -40 "$log"
  echo "fuzz: an input broke the destination rule; it is saved in build-fuzz/ as crash-*"
  cp "$work"/crash-* build-fuzz/ 2>/dev/null || true
  exit 1
fi
grep -E '^Done|number_of_executed_units|new_units_added' "$log"
echo "fuzz: no invariant broken"
