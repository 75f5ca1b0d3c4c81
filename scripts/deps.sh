#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config libgtest-dev
  qt6-base-dev qt6-gtk-platformtheme
  mingw-w64 wine wine64
  xvfb xdotool xauth imagemagick x11-utils libx11-dev
  clang libclang-rt-14-dev
  hyperfine libimage-exiftool-perl
  nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # With recommends, as on the developers' machines: Wine needs its fonts and helpers.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
