#!/usr/bin/env bash
# The soak: the real program in a window on a private X server, connected to
# the simulated device, which sends its stream pattern paced at 115200 baud
# (11520 bytes/s, about 12 bytes each millisecond, so the program reads about
# 12 bytes at a time) for the whole run. The program's resident memory and CPU
# time are sampled at a fixed interval and printed as a table; at the end a
# verdict says whether memory stayed flat once the scrollback was full.
#
#   bench/soak.sh [SECONDS]           (default 3600)
#
# SOAK_SAMPLE_SECONDS   interval between samples (default 60)
# SOAK_FLAT_KIB         growth allowed once the scrollback is full (default 2048)
# SOAK_BYTES_PER_SECOND the stream's rate (default 11520, 115200 baud)
# TOLVANRIX_BUILD_DIR   the build directory with tolvanrix and tolvanrix-simdevice
#                       (default: ../build beside this script)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
# shellcheck source=scripts/lib/wait.sh
source "$root/scripts/lib/wait.sh"

readonly self=soak
readonly duration=${1:-${SOAK_SECONDS:-3600}}
readonly sample_seconds=${SOAK_SAMPLE_SECONDS:-60}
readonly flat_kib=${SOAK_FLAT_KIB:-2048}
# 115200 baud, 8N1: ten bits a byte. A faster stream fills the 64 MB
# scrollback sooner, to see memory settle within a shorter run.
readonly bytes_per_second=${SOAK_BYTES_PER_SECOND:-11520}
# The display keeps 1,000,000 lines or 64 MiB of bytes, and the operating
# system commits its storage as it first fills: all of it is in use once
# 64 MiB have passed through its byte ring and a million lines have come.
# The simulated device writes about once a millisecond and the program reads
# at most once a write, so a million lines take at least 1000 s.
readonly scrollback_bytes=$((64 << 20)) scrollback_seconds=1000
readonly deadline=30 # seconds for each start-up step
build_dir=${TOLVANRIX_BUILD_DIR:-$(dirname "$0")/../build}
readonly program=$build_dir/tolvanrix simulator=$build_dir/tolvanrix-simdevice

die() {
    echo "$self: $*" >&2
    exit 1
}
step() { echo "$self: $*"; }

[[ $duration =~ ^[1-9][0-9]*$ ]] || die "the duration must be a whole number of seconds, not '$duration'"
[[ $sample_seconds =~ ^[1-9][0-9]*$ ]] ||
    die "SOAK_SAMPLE_SECONDS must be a whole number of seconds, not '$sample_seconds'"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || die "$tool is not installed; run scripts/install-deps"
done
for binary in "$program" "$simulator"; do
    [[ -x $binary ]] || die "cannot run $binary: build it first (cmake --build build)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvanrix-soak.XXXXXX")
simulator_pid='' program_pid='' simulator_in=''
stop_child() {
    [[ -n $1 ]] || return 0
    kill -TERM "$1" 2>/dev/null || true
    local until=$((SECONDS + 5))
    while kill -0 "$1" 2>/dev/null && ((SECONDS < until)); do sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# shellcheck disable=SC2317 # run by the EXIT trap
clean_up() {
    stop_child "$program_pid"
    [[ -z $simulator_in ]] || exec {simulator_in}>&-
    stop_child "$simulator_pid"
    xvfb_stop
    rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# A private X server, on a display it picks itself.
xvfb_start "$work" "$deadline" || die "$xvfb_failure"

# The simulated device, which exits when its standard input (held here) closes.
mkfifo "$work/simulator.in"
"$simulator" --quit-on-eof <"$work/simulator.in" >"$work/port" 2>"$work/simulator.err" &
simulator_pid=$!
exec {simulator_in}>"$work/simulator.in"
wait_for test -s "$work/port" || die "the simulated device gave no port: $(cat "$work/simulator.err")"
port=$(head -n 1 "$work/port")

TOLVANRIX_COM1=$port "$program" >"$work/program.out" 2>"$work/program.err" {simulator_in}>&- &
program_pid=$!
window=$(timeout "$deadline" xdotool search --sync --onlyvisible --pid "$program_pid" --name '^Tolvanrix$' |
    head -n 1) || true
[[ -n $window ]] || die "the program showed no window: $(cat "$work/program.err")"
timeout "$deadline" xdotool windowfocus --sync "$window" || die "cannot give the window the focus"

port_held() { process_holds "$program_pid" "$port"; }
# Connect, then ask the device for the paced stream through the transmit
# entry, as an operator would.
xdotool key alt+c
wait_for port_held || die "Connect did not open $port: $(cat "$work/program.err")"
total_bytes=$((duration * bytes_per_second + bytes_per_second * 60))
xdotool key alt+t
xdotool type --delay 10 "pace $total_bytes $bytes_per_second"
xdotool key Return

# What the device has written to its side of the pty: the bytes it sent.
sent_bytes() { awk '/^wchar:/ { print $2 }' "/proc/$simulator_pid/io"; }
streaming() { (($(sent_bytes) > bytes_per_second / 2)); }
wait_for streaming || die "the device did not start the paced stream"

# Resident set (KiB) and CPU time (clock ticks) of the program.
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status"; }
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$program_pid/stat"; }
ticks_per_second=$(getconf CLK_TCK)
readonly ticks_per_second

step "program $program_pid on $port, window $window on $DISPLAY; ${duration} s, a sample every ${sample_seconds} s"
printf '%8s %10s %8s %12s %14s\n' minute 'RSS(KiB)' 'CPU(%)' 'recv(B/s)' 'received(B)'
samples=$work/samples
start_ns=$(date +%s%N)
last_ticks=$(cpu_ticks) last_bytes=$(sent_bytes) first_bytes=$last_bytes last_ns=$start_ns
for ((n = 1; n * sample_seconds <= duration; n++)); do
    next_ns=$((start_ns + n * sample_seconds * 1000000000))
    now_ns=$(date +%s%N)
    ((next_ns <= now_ns)) || sleep "$(awk -v d=$((next_ns - now_ns)) 'BEGIN { printf "%.3f", d / 1e9 }')"
    kill -0 "$program_pid" 2>/dev/null || die "the program ended during the soak: $(cat "$work/program.err")"
    now_ns=$(date +%s%N) ticks=$(cpu_ticks) bytes=$(sent_bytes) rss=$(rss_kib)
    awk -v n="$n" -v s="$sample_seconds" -v rss="$rss" -v dt=$((ticks - last_ticks)) -v hz="$ticks_per_second" \
        -v db=$((bytes - last_bytes)) -v ns=$((now_ns - last_ns)) -v total=$((bytes - first_bytes)) \
        'BEGIN { printf "%8.1f %10d %8.1f %12.0f %14d\n", n * s / 60, rss, 100 * dt / hz / (ns / 1e9), db / (ns / 1e9), total }'
    echo "$n $rss $((bytes - first_bytes))" >>"$samples"
    last_ticks=$ticks last_bytes=$bytes last_ns=$now_ns
done

# The verdict: from the first sample at which the scrollback was certainly
# full, resident memory must grow by no more than the allowance. The growth
# rate over each half of that stretch tells a slow leak from a settling heap.
awk -v full=$scrollback_bytes -v full_seconds=$scrollback_seconds -v allowed="$flat_kib" -v s="$sample_seconds" '
    $3 >= full && $1 * s >= full_seconds && !seen { seen = 1; first = $2; first_n = $1; low = $2; high = $2 }
    seen { n = $1; rss[n] = $2; last = $2; last_n = n; if ($2 < low) low = $2; if ($2 > high) high = $2 }
    END {
        if (!seen) { print "verdict: the scrollback never certainly filled; run longer"; exit 2 }
        printf "scrollback certainly full from minute %.1f (%d bytes received)\n", first_n * s / 60, full
        printf "RSS from then on: first %d KiB, last %d KiB, lowest %d KiB, highest %d KiB, growth %+d KiB over %.1f minutes\n",
            first, last, low, high, last - first, (last_n - first_n) * s / 60
        middle = int((first_n + last_n) / 2)
        if (middle > first_n && last_n > middle)
            printf "growth rate: %+.1f KiB/min in the first half, %+.1f KiB/min in the second\n",
                (rss[middle] - first) / ((middle - first_n) * s / 60), (last - rss[middle]) / ((last_n - middle) * s / 60)
        if (high - first <= allowed) { printf "verdict: memory flat (within %d KiB)\n", allowed; exit 0 }
        printf "verdict: memory NOT flat: grew %d KiB, more than %d KiB\n", high - first, allowed; exit 1
    }' "$samples"
