#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a private Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON
cd "$build"
"$root/scripts/with-xvfb.sh" ctest --output-on-failure -j "$(nproc)" "$@"
