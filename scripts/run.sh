#!/usr/bin/env bash
# Builds the launcher and what its demo needs (not the tests), then runs it on the demo. Installs
# what it needs first. Extra arguments go to the launcher (try --help); paths in them are taken
# from the folder this script was started in. KEEL_JOBS sets the build's jobs (default: nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${KEEL_JOBS:-$(nproc)}"
(
  cd "$root"
  ./scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$jobs" --target keel-launcher keel-demo-server keel_demo_content
)
exec "$root/build/bin/keel-launcher" --demo "$@"
