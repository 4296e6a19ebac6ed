#!/usr/bin/env bash
# Installs what is missing, builds, installs Vantrel.vst3 into ~/.vst3 and starts the standalone Vantrel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Vantrel.vst3"
cp -r "$build/wrappers/Vantrel_artefacts/Release/VST3/Vantrel.vst3" "$HOME/.vst3/"
echo "installed $HOME/.vst3/Vantrel.vst3"

exec "$build/wrappers/Vantrel_artefacts/Release/Standalone/Vantrel"
