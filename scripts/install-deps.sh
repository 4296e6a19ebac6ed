#!/usr/bin/env bash
# Installs every Debian package Vantrel needs to build, run and test. Safe to run again.
set -euo pipefail

packages=(
    juce-modules-source cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libcpp-httplib-dev libxtst-dev
    clang-14 libclang-rt-14-dev lld-14
    xvfb x11-utils xauth
    chromium imagemagick
)

# The browser test drives Debian's chromium with playwright-core from npm; a node that came with
# its own npm is kept.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
