#!/usr/bin/env bash
# Renders the program's icon, data/icons/brindlecot.svg, into the checked-in
# PNGs (the desktop's sizes) and brindlecot.ico (the Windows programs'). Run it
# after changing the SVG; the packaging test checks that they still match.
# Needs librsvg2-bin and icoutils (scripts/deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" brindlecot.svg -o "brindlecot-$size.png"
done
# Windows: every size, the 256 px one stored as PNG as Windows Vista and later read it.
icotool -c -o brindlecot.ico brindlecot-{16,24,32,48,64,128}.png -r brindlecot-256.png
# The desktop installs 48, 128 and 256; the small ones only went into the .ico.
rm brindlecot-{16,24,32,64}.png
