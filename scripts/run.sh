#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments go to
# the program (documents to open, --platform=headless|sdl).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_TESTS=OFF
cmake --build "$top/build" --parallel "$(nproc)" --target quillstar
exec "$top/build/app/quillstar" "$@"
