#!/usr/bin/env bash
# Builds Keel with its tests and runs every test. Installs what it needs first.
# KEEL_JOBS sets the build's and the tests' jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs="${KEEL_JOBS:-$(nproc)}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEEL_TESTS=ON -DKEEL_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
