#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build (build-asan by default) for a bounded time, each from a
# copy of its seed corpus in a temporary folder, several at once. Fails on any crash, leak, time-out
# or sanitizer report, and prints the report and the input that caused it.
#   VANTREL_FUZZ_SECONDS   time per target (default 30)
#   VANTREL_FUZZ_PARALLEL  targets at once (default 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
seconds=${VANTREL_FUZZ_SECONDS:-30}
parallel=${VANTREL_FUZZ_PARALLEL:-4}

source "$root/scripts/sanitizers/options.sh"

targets=("$build"/fuzz/vantrel_fuzz_*)
if [ ! -x "${targets[0]}" ]; then
    echo "fuzz: no targets in $build/fuzz (configure with -DVANTREL_FUZZ=ON)" >&2
    exit 1
fi

work=$(mktemp -d /tmp/vantrel-fuzz-XXXXXX)

run_target() {
    local target=$1 name=${1##*/vantrel_fuzz_}
    local dir=$work/$name
    mkdir -p "$dir/corpus" "$dir/home"
    [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$dir/corpus/"

    # HOME of its own: the processor's target writes its session record and log there.
    if HOME=$dir/home "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1; then
        echo "fuzz: $name ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$') inputs)"
    else
        echo "fuzz: $name FAILED"
        tail -n 60 "$dir/log"
        for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
            [ -f "$artifact" ] || continue
            echo "fuzz: $name input $artifact (base64):"
            base64 "$artifact" | head -c 4000
            echo
        done
        return 1
    fi
}
export -f run_target
export work root seconds

if printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target "$@"' _ {}; then
    rm -rf "$work"
    echo "fuzz: ${#targets[@]} targets, ${seconds} s each, no report"
else
    echo "fuzz: failed; logs and inputs kept in $work" >&2
    exit 1
fi
