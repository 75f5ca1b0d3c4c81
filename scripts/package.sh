#!/usr/bin/env bash
# Makes the packages in dist/: brindlecot_<version>_amd64.deb (Debian 12),
# and for 64-bit Windows, cross-built, Brindlecot-<version>-win64.zip and the
# per-user installer Brindlecot-<version>-win64.msi holding the zip's files.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Warnings stay warnings for a packager; the test script makes them errors.
werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR="${BRINDLECOT_WARNINGS_AS_ERRORS:-OFF}")
bash scripts/deps.sh package

# Debian's hardening flags, as a Debian build of the package would use.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

echo "--- the Debian package"
rm -rf build-package/packages
cmake --preset package "${werror[@]}" >/dev/null
cmake --build --preset package -j "$jobs"
(cd build-package && cpack -G DEB >/dev/null)

echo "--- the Windows zip"
unset CXXFLAGS LDFLAGS
rm -rf build-package-win/packages
cmake --preset package-windows "${werror[@]}" >/dev/null
cmake --build --preset package-windows -j "$jobs"
(cd build-package-win && cpack -G ZIP >/dev/null)

echo "--- the Windows installer"
version=$(sed -n 's/^#define BRINDLECOT_VERSION "\(.*\)"$/\1/p' build-package-win/generated/Version.h)
bash scripts/msi.sh "$version" "build-package-win/packages/Brindlecot-$version-win64.zip" \
  "build-package-win/packages/Brindlecot-$version-win64.msi"

mkdir -p dist
rm -f dist/brindlecot_*_amd64.deb dist/Brindlecot-*-win64.zip dist/Brindlecot-*-win64.msi
cp build-package/packages/brindlecot_*_amd64.deb build-package-win/packages/Brindlecot-*-win64.{zip,msi} dist/
ls -l dist/
