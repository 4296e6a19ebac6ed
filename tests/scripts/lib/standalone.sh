# Sourced by the tests that drive the standalone program under X.

# A screen of its own, so that windows of tests running alongside never cover this one's screenshots.
if [ -z "${VANTREL_OWN_SCREEN:-}" ]; then
    VANTREL_OWN_SCREEN=1 exec bash "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/with-xvfb.sh" bash "$0" "$@"
fi

wait_for() { # seconds, then a command
    local tries=$(($1 * 5)); shift
    for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.2; done
    return 1
}

# The program's main window is the largest of its windows named "Vantrel".
window_id() {
    xwininfo -root -tree 2>/dev/null | awk '/"Vantrel": \(/ { split ($(NF-1), g, /[x+]/); a = g[1] * g[2]; if (a > best) { best = a; id = $1 } }
        END { print id }'
}
