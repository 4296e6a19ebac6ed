#!/usr/bin/env bash
# Installs every Debian package Vantrel needs to build, run and test. Safe to run again.
set -euo pipefail

# JUCE 8 itself is not a Debian 12 package: scripts/fetch-juce.sh brings its source (dpkg-dev
# unpacks it). These are what JUCE's modules build against.
packages=(
    cmake ninja-build g++ pkg-config dpkg-dev patch
    libasound2-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libxtst-dev
    clang-14 libclang-rt-14-dev lld-14
    xvfb x11-utils xauth xdotool
    imagemagick
    locales
)

# The native editor's fonts come from npm; a node that came with its own npm is kept.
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

# The case-folding tests also run under a Turkish locale, where I and i do not fold as in ASCII;
# a fresh Debian has only C and C.UTF-8 built.
if ! locale -a 2>/dev/null | grep -qix 'tr_TR\.utf-\?8'; then
    echo "building the tr_TR.UTF-8 locale"
    localedef -i tr_TR -c -f UTF-8 tr_TR.UTF-8
fi
