#!/usr/bin/env bash
# Makes the two packages in dist/: brindlecot_<version>_amd64.deb (Debian 12)
# and Brindlecot-<version>-win64.zip (64-bit Windows, cross-built).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/deps.sh package

# Debian's hardening flags, as a Debian build of the package would use.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

echo "--- the Debian package"
rm -rf build-package/packages
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"
(cd build-package && cpack -G DEB >/dev/null)

echo "--- the Windows zip"
unset CXXFLAGS LDFLAGS
rm -rf build-package-win/packages
cmake --preset package-windows >/dev/null
cmake --build --preset package-windows -j "$jobs"
(cd build-package-win && cpack -G ZIP >/dev/null)

mkdir -p dist
rm -f dist/brindlecot_*_amd64.deb dist/Brindlecot-*-win64.zip
cp build-package/packages/brindlecot_*_amd64.deb build-package-win/packages/Brindlecot-*-win64.zip dist/
ls -l dist/
