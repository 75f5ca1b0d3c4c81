#!/usr/bin/env bash
# The filesystems test on real mounts, as a stage of scripts/test.sh:
#   bash tests/filesystems/stage.sh [BUILD_DIR]   (default build-test)
# Needs root and /dev/fuse; without them says loudly that it was skipped and
# why, and succeeds. Otherwise mounts every file system (mounts.sh up), runs
# the test on those mounted, unmounts whatever happened, and fails when one
# could not be mounted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-test}
program=$build/tests/filesystems/filesystems_test

why=()
[[ $(id -u) -eq 0 ]] || why+=("not root")
[[ -c /dev/fuse ]] || why+=("no /dev/fuse")
if ((${#why[@]})); then
  echo "!!! SKIPPED: the file systems stage needs root and /dev/fuse (${why[*]}): exFAT, FAT32, NTFS and sshfs untested"
  exit 0
fi
[[ -x $program ]] || { echo "no $program: build the native preset first" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/brindlecot-mounts.XXXXXX")
cleanup() {
  bash "$here/mounts.sh" down "$dir" || true
  # Never into a mount that would not let go.
  rm -rf --one-file-system "$dir"
}
trap cleanup EXIT
out=$(bash "$here/mounts.sh" up "$dir")
echo "$out"
mounted=$(cut -d= -f1 "$dir/mounts.env" | tr '\n' ' ')
missing=$(grep '^NOT MOUNTED' <<<"$out" || true)
[[ -n $mounted ]] || { echo "!!! no file system could be mounted" >&2; exit 1; }

status=0
BRINDLECOT_MOUNTS=$dir/mounts.env "$program" || status=$?
echo "file systems stage ran on: $mounted(and the temporary folder's disk)"
if [[ -n $missing ]]; then
  echo "!!! not run on what could not be mounted:"
  echo "$missing"
  status=1
fi
exit "$status"
