#!/usr/bin/env bash
# A device that goes and comes back, in a real window: the simulated device
# sits behind a stable link path, as a USB adapter behind its by-id name, and
# is told over the line to unplug. The program says it lost the device and is
# waiting, opens it again by itself when it is back, and carries bytes with
# no press; DisConnect while it waits stops the wait. Then SIGTERM, SIGHUP
# and SIGINT each end a connected program as a closed window does: status 0,
# no lock file left.
set -euo pipefail

readonly self=e2e-reattach
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_run_in_private_session "$@"

panel() { DEADLINE=$deadline "$debian_python" "$e2e_dir/panel.py" "$@"; }

port_held() { process_holds "$program_pid" "$(readlink "$link")"; }
click() {
    local x y
    read -r x y < <(panel centre "$program_pid" "$1") || fail "cannot find $1 on the screen"
    # A synchronous move waits for the pointer to move: from where it is
    # already (the same control clicked twice) it would wait in vain.
    xdotool mousemove 0 0
    timeout "$deadline" xdotool mousemove --sync "$x" "$y" click 1 || fail "cannot click $1"
}
# Types a line into the transmit entry and sends it with Enter.
send_line() {
    click 'Transmit text'
    xdotool key ctrl+a BackSpace
    xdotool type --delay 5 "$1"
    panel wait "$program_pid" 'Transmit text' "$1" || fail "'$1' did not reach the transmit entry"
    xdotool key Return
}
hex_of() { printf '%s\n' "$1" | od -An -v -tx1 | tr -s ' \n' ' '; }
# CPU time of the program's threads so far, in nanoseconds: the scheduler's
# own count, where clock ticks of 10 ms would round a few milliseconds to 10.
cpu_ns() { cat /proc/"$program_pid"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { print sum }'; }

start_program() {
    port=$link e2e_start_program
    panel check-names "$program_pid" || fail "the window does not offer a screen reader its controls"
}
connect() {
    click Connect
    panel wait "$program_pid" button DisConnect || fail "Connect did not turn into DisConnect"
    panel wait "$program_pid" Status "Connected to COM1 ($link) as port 1 at 115200 baud, 8N1" ||
        fail "the status line does not say the link is open"
    wait_for port_held || fail "Connect did not open $link: $(cat "$work/program.err")"
}
lock_files() { find /var/lock/ /run/lock/ -maxdepth 1 -name "LCK..*$(basename "$work")*" 2>/dev/null; }

[[ -x $program ]] || fail "cannot run $program: build it first"
e2e_start_x_server

link=$work/device
mkfifo "$work/simulator.in"
"$simulator" --link "$link" --quit-on-eof <"$work/simulator.in" >"$work/port" 2>"$work/simulator.err" &
simulator_pid=$!
exec {simulator_in}>"$work/simulator.in"
wait_for test -L "$link" || fail "the simulated device made no link: $(cat "$work/simulator.err")"

start_program
connect
step connected

lost="lost COM1 ($link): the device hung up; waiting for it to come back (press DisConnect to stop)"
back="COM1 ($link) is back at 115200 baud"

# The device unplugs for 3 s: the program says so, keeps DisConnect, waits.
send_line 'unplug 3000'
panel wait "$program_pid" Status "$lost" || fail "the status line does not say the device is lost"
panel wait "$program_pid" button DisConnect || fail "the loss turned the button back to Connect"
before=$(cpu_ns)
sleep 1.5 # the span over which the waiting program's CPU time is measured
used_ms=$((($(cpu_ns) - before) / 1000000))
# 1% of a core over 1.5 s is 15 ms.
((used_ms <= 15)) || fail "the waiting program used $used_ms ms of CPU in 1.5 s"
step "waiting, $used_ms ms of CPU in 1.5 s"

panel wait "$program_pid" Status "$back" || fail "the status line does not say the device is back"
wait_for port_held || fail "the program did not open the device again"
panel wait "$program_pid" button DisConnect || fail "the button is no longer DisConnect"
step "back"

# Bytes both ways with no press: the line goes out, its echo comes in.
send_line 'after the return'
panel wait-bytes "$program_pid" 'Received data' "$(hex_of 'after the return')" ||
    fail "the echo of a line sent after the return is not shown"
step "echo after the return shown"

# DisConnect while waiting: nothing opens the device when it comes back.
send_line 'unplug 1500'
panel wait "$program_pid" Status "$lost" || fail "the second loss is not shown"
click DisConnect
panel wait "$program_pid" button Connect || fail "DisConnect while waiting did not turn into Connect"
panel wait "$program_pid" Status Disconnected || fail "the status line does not say the link is closed"
wait_for test -L "$link" || fail "the simulated device did not come back"
sleep 1.5 # the program's looks for the device come every 200 ms: many pass
port_held && fail "the device was opened again after DisConnect"
step "DisConnect while waiting stopped the wait"
e2e_close_program

# Each stop signal ends a connected program with status 0 and its lock gone.
for signal in TERM HUP INT; do
    start_program
    connect
    [[ -n $(lock_files) ]] || fail "no lock file while the device is open (looked for LCK..*$(basename "$work")*)"
    kill -"$signal" "$program_pid"
    wait_for_exit "$program_pid" "$deadline" || fail "SIG$signal did not end the program"
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    [[ $status -eq 0 ]] || fail "SIG$signal ended the program with status $status, not 0"
    [[ -z $(lock_files) ]] || fail "SIG$signal left a lock file: $(lock_files)"
    step "SIG$signal: status 0, no lock file"
done
[[ ! -s $work/program.err ]] || fail "the program wrote to stderr: $(cat "$work/program.err")"
note "followed the device through an unplug, stopped waiting on DisConnect, ended cleanly on TERM, HUP and INT"
