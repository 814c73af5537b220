#!/usr/bin/env bash
# Applies .clang-format to every C++ source of the project, or to the files named; with --check,
# changes nothing and lists the files that differ from it (exit 1 when there are any), as CI runs it.
set -euo pipefail
if [ $# -gt 0 ] && [ "$1" != "--check" ]; then
    exec clang-format -i "$@"  # the files named, from the caller's folder
fi
cd "$(dirname "$0")/.."
files() { git ls-files -co --exclude-standard -- '*.h' '*.cpp'; }
if [ "${1:-}" = "--check" ]; then
    mapfile -t differ < <(files | xargs -r -P"$(nproc)" -I{} \
        sh -c 'clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} | sort)
    if [ ${#differ[@]} -gt 0 ]; then
        printf 'format: differs from .clang-format: %s\n' "${differ[@]}" >&2
        echo "format: ${#differ[@]} file(s); run scripts/format.sh to fix them" >&2
        exit 1
    fi
    echo "format: every C++ file follows .clang-format"
    exit 0
fi
files | xargs -r clang-format -i
