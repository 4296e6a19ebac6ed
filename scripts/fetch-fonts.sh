#!/usr/bin/env bash
# Installs the native editor's four fonts from npm into a folder of the build, under the names the
# editor's embedded resources carry, with their licences beside them. Does nothing when that folder
# already holds them for the current package-lock.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: fetch-fonts.sh DESTINATION}
source="$root/assets/fonts"

mkdir -p "$dest"
if cmp -s "$source/package-lock.json" "$dest/package-lock.json" \
    && [ -f "$dest/BricolageGrotesqueExtraBold.ttf" ] && [ -f "$dest/SpaceGroteskRegular.ttf" ] \
    && [ -f "$dest/SpaceGroteskMedium.ttf" ] && [ -f "$dest/SpaceGroteskBold.ttf" ]; then
    exit 0
fi

command -v npm >/dev/null || { echo "npm is missing: run scripts/install-deps.sh" >&2; exit 1; }
cp "$source/package.json" "$source/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)

modules="$dest/node_modules/@expo-google-fonts"
cp "$modules/bricolage-grotesque/800ExtraBold/BricolageGrotesque_800ExtraBold.ttf" "$dest/BricolageGrotesqueExtraBold.ttf"
cp "$modules/space-grotesk/400Regular/SpaceGrotesk_400Regular.ttf" "$dest/SpaceGroteskRegular.ttf"
cp "$modules/space-grotesk/500Medium/SpaceGrotesk_500Medium.ttf" "$dest/SpaceGroteskMedium.ttf"
cp "$modules/space-grotesk/700Bold/SpaceGrotesk_700Bold.ttf" "$dest/SpaceGroteskBold.ttf"
cp "$modules/bricolage-grotesque/LICENSE_FONT" "$dest/OFL-BricolageGrotesque.txt"
cp "$modules/space-grotesk/LICENSE_FONT" "$dest/OFL-SpaceGrotesk.txt"
