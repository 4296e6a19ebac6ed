#!/usr/bin/env bash
# What the standalone program costs while nobody touches it: the page open, an effect hosted, the
# 60 ms poll running. Prints the CPU time of the whole process tree (the program, its WebKit
# process and WebKit's own helpers) over a 15 s window, as a share of one core.
#
#   bash bench/idle_cost.sh [build folder]      (runs its own Xvfb; default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${VANTREL_BUILD_DIR:-$root/build}}" && pwd)
standalone="$build/wrappers/Vantrel_artefacts/Release/Standalone/Vantrel"
fixture="$build/tests/fixtures/fixture_gain_artefacts/Release/VST3/Test Gain.vst3"
window_s=${VANTREL_IDLE_SECONDS:-15}

[ -x "$standalone" ] || { echo "no standalone program in $build: build first" >&2; exit 1; }
[ -d "$fixture" ] || { echo "no fixture in $build: build with -DVANTREL_BUILD_TESTS=ON" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec "$root/scripts/with-xvfb.sh" bash "$0" "$build"
fi

home=$(mktemp -d /tmp/vantrel-idle-XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/.config/Qelm Vantrel" "$home/.vst3"
cp -r "$fixture" "$home/.vst3/"
log="$home/.config/Qelm Vantrel/logs/vantrel.log"

HOME="$home" XDG_CONFIG_HOME= VANTREL_LOG_FILE= "$standalone" >"$home/out.txt" 2>&1 &
pid=$!

for _ in $(seq 1 300); do
    grep -q 'editor: create ok "Test Gain"' "$log" 2>/dev/null && break
    sleep 0.2
done
grep -q 'editor: create ok "Test Gain"' "$log" || { echo "no effect came to be hosted" >&2; tail -20 "$log" >&2; exit 1; }
grep -q "editor: the page answered after" "$log" || { echo "the page never answered" >&2; exit 1; }

# Let the roll's own work and the page's first layout pass.
sleep 3

# The program and everything it started, by parent links. Other processes come and go while the
# table is read, and a command name may hold blanks: each stat file is read on its own.
tree_pids() {
    local all="" stat line fields
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        fields=(${line##*) })
        all+="${line%% *} ${fields[1]}"$'\n'
    done
    local found=" $pid " grew=1
    while [ "$grew" -eq 1 ]; do
        grew=0
        while read -r p parent; do
            case "$found" in *" $parent "*) case "$found" in *" $p "*) ;; *) found+="$p "; grew=1 ;; esac ;; esac
        done <<<"$all"
    done
    echo "$found"
}

# User and system CPU time of the tree, in clock ticks.
tree_ticks() {
    local total=0 p fields
    for p in $1; do
        fields=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null) || continue
        set -- $fields
        total=$((total + ${12} + ${13}))
    done
    echo "$total"
}

pids=$(tree_pids)
declare -A before
for p in $pids; do before[$p]=$(tree_ticks "$p"); done
sleep "$window_s"
ticks_per_second=$(getconf CLK_TCK)
start=0 end=0
for p in $pids; do
    now=$(tree_ticks "$p")
    start=$((start + before[$p])) end=$((end + now))
    name=$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -d' ' -f1-2 | sed 's|.*/||')
    awk -v t=$((now - before[$p])) -v hz="$ticks_per_second" -v s="$window_s" -v n="$name" \
        'BEGIN { printf "  %5.1f%%  %s\n", 100 * t / hz / s, n }'
done
awk -v t=$((end - start)) -v hz="$ticks_per_second" -v s="$window_s" \
    'BEGIN { printf "idle cost: %.1f%% of one core over %d s (page open, effect hosted)\n", 100 * t / hz / s, s }'
