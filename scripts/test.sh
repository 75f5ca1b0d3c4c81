#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, again under
# AddressSanitizer + UndefinedBehaviorSanitizer, again without the window
# under ThreadSanitizer (the worker, and the engine's helper threads), and
# the Windows build under Wine; then the Release build a packager makes, and
# the two packages checked as a user gets them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build-wine-prefix}

# Warnings are errors in these builds (only).
configure_build() {  # dir, cmake args...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DBRINDLECOT_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

stage() { echo; echo "=== $* ==="; }

stage "native build and tests"
configure_build build-test
ctest --test-dir build-test --output-on-failure -j "$jobs"

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure_build build-asan -DBRINDLECOT_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'e2e|slow'

stage "ThreadSanitizer: the worker and the engine's helper threads"
configure_build build-tsan -DBRINDLECOT_GUI=OFF -DBRINDLECOT_SANITIZE=thread
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE 'e2e|slow'

stage "Windows build under Wine"
wineboot --init >/dev/null 2>&1 || true
configure_build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
ctest --test-dir build-windows --output-on-failure

stage "Release build with the tests, as a packager makes it (warnings stay warnings)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs" -LE 'e2e|slow'

stage "packages: the .deb and the Windows zip, checked from outside"
bash scripts/package.sh
version=$(sed -n 's/^#define BRINDLECOT_VERSION "\(.*\)"$/\1/p' build-package/generated/Version.h)
bash tests/package/check_packages.sh "$version" "dist/brindlecot_${version}_amd64.deb" \
  "dist/Brindlecot-${version}-win64.zip"

if [[ -x scripts/extra-tests.sh ]]; then
  stage "extra test stages"
  bash scripts/extra-tests.sh
fi
echo
echo "all test stages passed"
