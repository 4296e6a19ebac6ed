#!/usr/bin/env bash
# The standalone program shows our page in its window: a screenshot of the window is not blank, the
# page answers the poll (the log says so), and after the roll that opening the window starts, the
# hosted effect's editor lies in the page's slot.
set -euo pipefail
source "$(dirname "$0")/lib/standalone.sh"

: "${VANTREL_STANDALONE:?}" "${VANTREL_TEST_BINARY_DIR:?}"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run the tests through scripts/with-xvfb.sh"; exit 1; }

home=$(mktemp -d /tmp/vantrel-page-XXXXXX)
shot_dir=${VANTREL_SCREENSHOT_DIR:-$home}
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
settings="$home/.config/Qelm Vantrel"
mkdir -p "$settings" "$home/.vst3"

# Only our fixtures are there to roll.
cp -r "$VANTREL_TEST_BINARY_DIR/fixtures/fixture_gain_artefacts/Release/VST3/Test Gain.vst3" "$home/.vst3/"

HOME="$home" XDG_CONFIG_HOME= VANTREL_LOG_FILE= "$VANTREL_STANDALONE" >"$home/out.txt" 2>&1 &
pid=$!
log="$settings/logs/vantrel.log"

# The window's area of the screen: WebKit draws into a child window of its own.
shoot() {
    local geometry
    geometry=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { printf "%dx%d+%d+%d", w, h, x, y }')
    import -window root -crop "$geometry" +repage "$1"
}

wait_for 30 grep -q "editor: the page answered after" "$log" 2>/dev/null \
    || { echo "the page never answered"; cat "$log" "$home/out.txt" 2>/dev/null | tail -40; exit 1; }
grep -q "editor: loading juce://juce.backend/vantrel/ui/index.html?plugin=1&v=[0-9A-Za-z]*$(printf '\r')\?$" "$log" \
    || { grep "editor:" "$log"; exit 1; }

# The page has painted by the time it answers; give WebKit a moment to show it.
sleep 2
win=$(window_id)
[ -n "$win" ] || { echo "no window titled Vantrel"; exit 1; }
shoot "$shot_dir/standalone-page.png"

# A blank window is one flat colour; the page has text, a die and panels.
colours=$(convert "$shot_dir/standalone-page.png" -format "%k" info:)
echo "page screenshot: $colours colours"
[ "$colours" -gt 50 ] || { echo "the window looks blank ($colours colours)"; exit 1; }

# Only one fixture is there to roll; the window's opening roll lands it and lays its editor in the slot.
wait_for 60 grep -q "editor: create ok \"Test Gain\"" "$log" \
    || { echo "no hosted editor"; grep "roll\|load\|install\|editor:" "$log" | tail -20; exit 1; }
sleep 2
shoot "$shot_dir/standalone-rolled.png"
rolled=$(convert "$shot_dir/standalone-rolled.png" -format "%k" info:)
echo "rolled screenshot: $rolled colours"
[ "$rolled" -gt 50 ] || { echo "the window looks blank after the roll"; exit 1; }
echo "standalone page: ok"
