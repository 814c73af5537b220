#!/usr/bin/env bash
# Installs every Debian package Keel needs to build, test, benchmark and fuzz.
# Idempotent: only missing packages are installed, so a second run takes seconds.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates python3
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsqlite3-dev nettle-dev zlib1g-dev
  nlohmann-json3-dev libasio-dev libcpp-httplib-dev
  nginx-light tzdata
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
