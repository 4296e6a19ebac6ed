#!/usr/bin/env bash
# Runs a command with DISPLAY pointing to a private Xvfb that has the window-manager atoms JUCE asks for.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is missing: run scripts/install-deps.sh" >&2
    exit 1
fi

fifo=$(mktemp -u /tmp/vantrel-xvfb-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -noreset -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"

# With no window manager these atoms do not exist, and JUCE's first window dies on BadAtom.
for atom in WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS WM_STATE WM_CHANGE_STATE _NET_WM_PING _NET_WM_STATE \
    _NET_WM_STATE_HIDDEN _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_PID _NET_WM_NAME; do
    xprop -root -f "VANTREL_ATOM_$atom" 32a -set "VANTREL_ATOM_$atom" "$atom" >/dev/null
done

"$@"
