#!/usr/bin/env bash
# Builds the launcher and runs it on its embedded demo. Installs what it needs first.
# Extra arguments go to the launcher (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target keel-launcher all
exec ./build/bin/keel-launcher --demo "$@"
