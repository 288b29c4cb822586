#!/usr/bin/env bash
# Installs what is missing, builds a release, and starts the program with its data folder
# (data/ in the checkout, or DATA_DIR) as the working directory.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "No display found: the program needs a desktop (X11 or Wayland) to show its windows." >&2
    exit 1
fi

vq_install_deps
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(vq_jobs)" --target test_program custgen

root=$PWD
bin=$root/build-release/bin
data=${DATA_DIR:-$root/data}
if [ ! -d "$data" ]; then
    mkdir -p "$data"
    # A new data folder gets sample customers so that the list is not empty.
    (cd "$data" && "$bin/custgen" --count 500 --seed 1)
fi
cd "$data"
exec "$bin/TEST"
