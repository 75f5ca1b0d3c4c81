#!/usr/bin/env bash
# Builds the program and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINDLECOT_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
if [[ -x build/window/Brindlecot ]]; then
  exec build/window/Brindlecot "$@"
fi
echo "The window is not built yet: the core library is in build/."
