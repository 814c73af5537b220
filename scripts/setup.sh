#!/usr/bin/env bash
# Installs every Debian package Keel needs to build, test, benchmark and fuzz.
# Idempotent: only missing packages are installed, so a second run takes seconds.
# nginx is installed for its binary only (the tests start their own on 127.0.0.1): no system
# nginx is left running or listening on port 80.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates python3
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsqlite3-dev nettle-dev zlib1g-dev
  nlohmann-json3-dev libasio-dev libcpp-httplib-dev
  nginx-light curl tmux tzdata
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libpng-dev fonts-liberation2 fonts-wqy-microhei
  xvfb xauth xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root; run as root, or install sudo, or ask an" >&2
    echo "       administrator for: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi

# Keep package scripts from starting services (Debian's policy-rc.d: 101 = not allowed), so
# installing nginx does not leave a server on port 80. Only ours is removed afterwards.
policy=/usr/sbin/policy-rc.d
ours=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  ours=1
fi
cleanup() { [ -z "$ours" ] || $sudo rm -f "$policy"; }
trap cleanup EXIT

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"

# Where a service manager started nginx anyway, stop it and keep it from starting at boot.
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled nginx >/dev/null 2>&1; then
  $sudo systemctl disable --now nginx >/dev/null 2>&1 || true
elif [ -f /run/nginx.pid ] && command -v nginx >/dev/null 2>&1; then
  $sudo nginx -s stop >/dev/null 2>&1 || true
fi
