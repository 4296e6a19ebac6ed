#!/usr/bin/env bash
# Our page in Debian's Chromium (driven by playwright-core from npm), served by a VantrelWebEditor in
# a test host over our fixtures: a roll from the page lands a fixture, the page's controls reach
# the processor, a folder removed on the page leaves scan-paths.txt.
set -euo pipefail

: "${VANTREL_TEST_BINARY_DIR:?}"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run the tests through scripts/with-xvfb.sh"; exit 1; }
[ -x /usr/bin/chromium ] || { echo "chromium is missing: run scripts/install-deps.sh"; exit 1; }
command -v npm >/dev/null || { echo "npm is missing: run scripts/install-deps.sh"; exit 1; }

source_dir=$(cd "$(dirname "$0")/../browser" && pwd)
work="$VANTREL_TEST_BINARY_DIR/browser-node"
mkdir -p "$work"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$source_dir/page.test.mjs" "$work/"

# The browser is Debian's; npm brings only the driver.
(cd "$work" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)

home=$(mktemp -d /tmp/vantrel-browser-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/Qelm Vantrel"

cd "$work"
HOME="$home" XDG_CONFIG_HOME= VANTREL_LOG_FILE= VANTREL_MIN_SPIN_MS=300 \
    VANTREL_PAGE_HOST="$VANTREL_TEST_BINARY_DIR/vantrel_page_host" \
    node --test --test-reporter=spec page.test.mjs
