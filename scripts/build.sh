#!/usr/bin/env bash
# Configures and builds everything into build/ (or $VANTREL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD_DIR:-$root/build}

launcher=()
if command -v ccache >/dev/null 2>&1 && [ -z "${CI:-}" ]; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
# A JUCE module can take over a gigabyte to compile: run no more jobs than memory allows.
jobs=$(nproc)
available_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
by_memory=$(( available_kb / 1500000 ))
[ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
[ "$jobs" -lt 1 ] && jobs=1
# Several builds sharing one machine can ask for fewer.
[ -n "${VANTREL_JOBS:-}" ] && jobs=$VANTREL_JOBS
cmake --build "$build" -j "$jobs"
