#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, then the command
# on the file systems people use (mounted through FUSE; root only), again under
# AddressSanitizer + UndefinedBehaviorSanitizer, again without the window
# under ThreadSanitizer (the worker, and the engine's helper threads), and
# the Windows build under Wine; then the Release build a packager makes, and
# the packages checked as a user gets them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build-wine-prefix}

# Each build is a preset of CMakePresets.json; warnings are errors in all
# of them here. The packager's builds keep warnings as warnings (another
# compiler may find new ones), so this script turns them into errors for
# its own runs of those: a warning there is one a packager would see.
build() {  # preset [cmake option...]
  cmake --preset "$@" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

stage() { echo; echo "=== $* ==="; }

stage "native build and tests"
build native
ctest --preset native -j "$jobs"

stage "file systems people use (FUSE): exFAT, FAT32, NTFS, sshfs"
bash tests/filesystems/stage.sh build-test

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
build asan
ctest --preset asan -j "$jobs"

stage "ThreadSanitizer: the worker and the engine's helper threads"
build tsan
ctest --preset tsan -j "$jobs"

stage "Windows build under Wine"
wineboot --init >/dev/null 2>&1 || true
build windows
# One program at a time: each starts Wine, and the window tests share one
# Wine prefix.
ctest --preset windows

stage "Release build with the tests, as a packager makes it, without a warning"
build release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
ctest --preset release -j "$jobs"

stage "packages: the .deb, the Windows zip and the MSI, checked from outside"
BRINDLECOT_WARNINGS_AS_ERRORS=ON bash scripts/package.sh
version=$(sed -n 's/^#define BRINDLECOT_VERSION "\(.*\)"$/\1/p' build-package/generated/Version.h)
bash tests/package/check_packages.sh "$version" "dist/brindlecot_${version}_amd64.deb" \
  "dist/Brindlecot-${version}-win64.zip" "dist/Brindlecot-${version}-win64.msi"

if [[ -x scripts/extra-tests.sh ]]; then
  stage "extra test stages"
  bash scripts/extra-tests.sh
fi
echo
echo "all test stages passed"
