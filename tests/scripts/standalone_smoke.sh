#!/usr/bin/env bash
# The standalone program starts under X, writes its session record and log, and shows a window.
set -euo pipefail

: "${VANTREL_STANDALONE:?}"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run the tests through scripts/with-xvfb.sh"; exit 1; }

home=$(mktemp -d /tmp/vantrel-standalone-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
settings="$home/.config/Qelm Vantrel"
mkdir -p "$settings"

HOME="$home" XDG_CONFIG_HOME= VANTREL_LOG_FILE= "$VANTREL_STANDALONE" >"$home/out.txt" 2>&1 &
pid=$!

for _ in $(seq 1 300); do
    if [ -f "$settings/last-session.txt" ] && [ -f "$settings/logs/vantrel.log" ] \
        && xwininfo -root -tree 2>/dev/null | grep -q '"Vantrel"'; then
        break
    fi
    sleep 0.2
done

kill -0 "$pid" || { echo "the standalone program exited"; cat "$home/out.txt"; exit 1; }
grep -q $'^wrapper:    Standalone\r$' "$settings/last-session.txt" || { cat "$settings/last-session.txt"; exit 1; }
grep -q $'^exe:        Vantrel\r$' "$settings/last-session.txt" || { cat "$settings/last-session.txt"; exit 1; }
grep -q '\[msg \] ==== session start: Vantrel v1.1.1 (Standalone) ====' "$settings/logs/vantrel.log" \
    || { cat "$settings/logs/vantrel.log"; exit 1; }
xwininfo -root -tree | grep -q '"Vantrel"' || { echo "no window titled Vantrel"; exit 1; }
echo "standalone smoke: ok"
