#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, all at once, and fails
# if any of them finds a fault (a crash, a sanitizer report, a leak, a time-out
# or a check of the target's own).
#
#   tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS]     (default 60 s each)
#
# Each target starts from its checked-in corpus (tests/fuzz/corpus/<target>)
# and from what earlier runs in the same build directory added to it
# (BUILD_DIR/fuzz/<target>/corpus). A finding is kept in
# BUILD_DIR/fuzz/<target>/findings; run it again with the target's ordinary
# test, <name>_corpus FILE, and once fixed, check it in under the target's
# corpus so that the suite keeps it.
set -euo pipefail

readonly self=run-fuzzers
build_dir=${1:?usage: $self BUILD_DIR [SECONDS]}
readonly seconds=${2:-60}
seeds_root=$(cd "$(dirname "$0")" && pwd)/corpus
readonly seeds_root

[[ $seconds =~ ^[1-9][0-9]*$ ]] || {
    echo "$self: SECONDS must be a whole number, not '$seconds'" >&2
    exit 2
}
mapfile -t targets < <(find "$build_dir/tests/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "$self: no fuzz targets in $build_dir/tests/fuzz; configure with clang and" \
        "-DTOLVANRIX_FUZZ=ON and build the fuzz target first" >&2
    exit 2
fi

# Qt wants a private runtime directory.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/tolvanrix-fuzz.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

declare -A pids
for target in "${targets[@]}"; do
    name=$(basename "$target")
    work=$build_dir/fuzz/$name
    mkdir -p "$work/corpus" "$work/findings"
    [[ -d $seeds_root/$name ]] || {
        echo "$self: $name has no seed corpus in $seeds_root/$name" >&2
        exit 2
    }
    options=()
    # Nearly every input of the receive path leaves Qt holding a little more
    # than before, and libFuzzer then scans the whole heap for leaks, which
    # takes two thirds of the time; its leaks are left to the sanitizer
    # build's leak check at exit and to the soak.
    [[ $name != receive_fuzz ]] || options+=(-detect_leaks=0)
    # New inputs go to the first directory; the seeds are only read.
    "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        "${options[@]}" -artifact_prefix="$work/findings/" "$work/corpus" "$seeds_root/$name" \
        >"$work/log" 2>&1 &
    pids[$name]=$!
done
echo "$self: ${#targets[@]} targets, ${seconds} s each, in parallel"

failed=0
for name in $(printf '%s\n' "${!pids[@]}" | sort); do
    work=$build_dir/fuzz/$name
    status=0
    wait "${pids[$name]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    coverage=$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1)
    if [[ $status -eq 0 ]]; then
        echo "$self: $name: no finding in ${runs:-?} runs (${coverage:-cov: ?})"
        continue
    fi
    failed=1
    echo "$self: $name: FOUND A FAULT (exit status $status) after ${runs:-?} runs; its log ends:" >&2
    grep -E '^(FAULT|SUMMARY|==[0-9]+==ERROR)|Test unit written' "$work/log" >&2 || tail -n 40 "$work/log" >&2
    echo "$self: the whole log is $work/log; replay the finding with" \
        "$build_dir/tests/fuzz/${name%_fuzz}_corpus FILE" >&2
done
exit "$failed"
