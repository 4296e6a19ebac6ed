#!/usr/bin/env bash
# The standalone program with VANTREL_UI=native: the window shows the die, the roll that opening it
# starts lands the only fixture there is, a real mouse click (XTest, through xdotool) on the die rolls
# again, and the drawer then holds the fixture's editor under its header: its pixels are compared
# with tests/scripts/reference/standalone-native-drawer.png.
#
# To write that reference anew after a deliberate change, run this test with VANTREL_WRITE_REFERENCES=1
# (for example: VANTREL_WRITE_REFERENCES=1 scripts/with-xvfb.sh ctest --test-dir build -R standalone_native)
# and check the new picture by eye before committing it.
set -euo pipefail
source "$(dirname "$0")/lib/standalone.sh"

: "${VANTREL_STANDALONE:?}" "${VANTREL_TEST_BINARY_DIR:?}"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run the tests through scripts/with-xvfb.sh"; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing: run scripts/install-deps.sh"; exit 1; }

reference="$(cd "$(dirname "$0")" && pwd)/reference/standalone-native-drawer.png"
home=$(mktemp -d /tmp/vantrel-native-XXXXXX)
shot_dir=${VANTREL_SCREENSHOT_DIR:-$VANTREL_TEST_BINARY_DIR/native-pictures}
mkdir -p "$shot_dir"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
settings="$home/.config/Qelm Vantrel"
mkdir -p "$settings" "$home/.vst3"
cp -r "$VANTREL_TEST_BINARY_DIR/fixtures/fixture_gain_artefacts/Release/VST3/Test Gain.vst3" "$home/.vst3/"

HOME="$home" XDG_CONFIG_HOME= VANTREL_LOG_FILE= VANTREL_UI=native VANTREL_PREFETCH=0 VANTREL_MIN_SPIN_MS=300 \
    "$VANTREL_STANDALONE" >"$home/out.txt" 2>&1 &
pid=$!
log="$settings/logs/vantrel.log"

installs() { local n; n=$(grep -c 'install: READY "Test Gain"' "$log" 2>/dev/null) || true; echo "${n:-0}"; }
installed() { [ "$(installs)" -ge "$1" ]; }

# The editor lies under the wrapper's title and notice bars, its top band in the editor's background
# colour: its top is the first such row at the window's left, its left edge the first such column
# there, and it reaches the window's bottom but for the border that its left edge shows.
locate_editor() {
    read -r wx wy ww wh < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
    import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$home/window.png"
    local top left
    top=$(convert "$home/window.png" -crop "1x${wh}+4+0" +repage txt:- | awk -F'[,:]' '/#091418/ && ! y { y = $2 } END { print y }')
    [ -n "$top" ] || { echo "no editor in the window"; return 1; }
    left=$(convert "$home/window.png" -crop "${ww}x1+0+$((top + 2))" +repage txt:- | awk -F'[,:]' '/#091418/ && x == "" { x = $1 } END { print x }')
    ex=$((wx + left)); ey=$((wy + top)); ew=$((ww - 2 * left)); eh=$((wh - top - left))
}

wait_for 60 installed 1 || { echo "the opening roll did not land"; tail -30 "$log" "$home/out.txt" 2>/dev/null; exit 1; }
sleep 3 # the landing, then the confetti
win=$(window_id)
[ -n "$win" ] || { echo "no window titled Vantrel"; exit 1; }
locate_editor
echo "editor at ${ex},${ey}, ${ew}x${eh}"
# The empty drawer's width at scale 1 on this screen; the drawer then grows with the hosted editor only.
[ "$ew" -eq 960 ] || { echo "the editor is ${ew} wide, not 960"; exit 1; }

# The die: its gold fills much of the area round its centre (480, 110 design units).
import -window root -crop "160x170+$((ex + 400))+$((ey + 30))" +repage "$shot_dir/standalone-native-die.png"
gold=$(convert "$shot_dir/standalone-native-die.png" -fuzz 18% -fill white -opaque "#f4b21e" -fill black +opaque white \
    -format "%[fx:round(mean*w*h)]" info:)
echo "die: $gold gold pixels"
[ "$gold" -gt 3000 ] || { echo "no die in the window"; exit 1; }

# A real click on the die rolls again.
xdotool mousemove $((ex + 480)) $((ey + 110)) click 1
wait_for 10 grep -q -- "---- roll requested (gen 2) ----" "$log" || { echo "the click did not roll"; tail -20 "$log"; exit 1; }
wait_for 60 installed 2 || { echo "the second roll did not land"; tail -30 "$log"; exit 1; }
xdotool mousemove 0 0
sleep 3
locate_editor

# The drawer: the frame from (148, 332) to 148 short of the right edge and 186 above the bottom.
drawer_w=$((ew - 296)); drawer_h=$((eh - 518))
import -window root -crop "${drawer_w}x${drawer_h}+$((ex + 148))+$((ey + 332))" +repage "$shot_dir/standalone-native-drawer.png"

if [ "${VANTREL_WRITE_REFERENCES:-}" = 1 ]; then
    mkdir -p "$(dirname "$reference")"
    cp "$shot_dir/standalone-native-drawer.png" "$reference"
    echo "wrote $reference"
    exit 0
fi

[ -f "$reference" ] || { echo "no reference $reference"; exit 1; }
size=$(identify -format "%wx%h" "$shot_dir/standalone-native-drawer.png")
wanted=$(identify -format "%wx%h" "$reference")
[ "$size" = "$wanted" ] || { echo "the drawer is $size, the reference $wanted"; exit 1; }

# Antialiased edges may move by a shade; a missing editor, header or text moves far more.
differing=$(compare -metric AE -fuzz 10% "$shot_dir/standalone-native-drawer.png" "$reference" \
    "$shot_dir/standalone-native-drawer-difference.png" 2>&1 >/dev/null || true)
total=$((drawer_w * drawer_h))
echo "drawer: $differing of $total pixels differ from the reference"
[ "${differing%.*}" -le $((total / 200)) ] || { echo "the drawer does not look like the reference: see $shot_dir"; exit 1; }
echo "standalone native: ok"
