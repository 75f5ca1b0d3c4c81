#!/usr/bin/env bash
# Installs the Debian packages a task needs, if missing:
#   bash scripts/deps.sh run       building and starting the window
#   bash scripts/deps.sh package   making the .deb, the Windows zip and the MSI
#   bash scripts/deps.sh [test]    everything: the tests, the benchmarks, the packages
set -euo pipefail

run=(cmake g++ make qt6-base-dev qt6-gtk-platformtheme nlohmann-json3-dev zlib1g-dev libxxhash-dev)
package=("${run[@]}" mingw-w64 libz-mingw-w64-dev dpkg-dev file
  # the Windows installer, made from the zip's files
  wixl msitools unzip)
test=(
  "${package[@]}" pkg-config libgtest-dev
  wine wine64
  xvfb xdotool xauth imagemagick x11-utils libx11-dev
  # the window's labels read from outside, as a screen reader does
  dbus at-spi2-core python3-gi
  clang libclang-rt-14-dev
  hyperfine libimage-exiftool-perl python3
  # xxh128sum checks the library's hash lists as a user would
  xxhash
  # file-system images for the tests: ext4 with coarse times, FAT and exFAT
  # (the dry run against a real run where names ignore case)
  e2fsprogs dosfstools exfatprogs exfat-fuse
  # the file systems stage: FAT32, NTFS and a NAS share mounted through FUSE,
  # the share from an sshd of the test's own on 127.0.0.1
  fusefat ntfs-3g sshfs openssh-server
  # the packaging test: checkers, icon tools, unpacking
  lintian desktop-file-utils appstream icoutils librsvg2-bin man-db zip
)

case ${1:-test} in
  run) packages=("${run[@]}") ;;
  package) packages=("${package[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "usage: deps.sh [run|package|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  # Another apt run on the machine is waited for, not failed on.
  apt=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq
  # With recommends, as on the developers' machines: Wine needs its fonts and helpers.
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq "${missing[@]}" >/dev/null
fi
