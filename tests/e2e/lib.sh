# shellcheck shell=bash
# Shared by the end-to-end tests (sourced, not run). Each test runs twice over:
# an outer shell that starts a private D-Bus session around an inner run of
# the same script, and afterwards makes sure that nothing the inner run
# started is still running; and the inner run, which starts a private X
# server and the program under it and drives the program.
#
# The caller sets `self` (its name in messages) and then calls
# e2e_run_in_private_session "$@"; code after that call is the inner run.

: "${self:?the sourcing script names itself in self}"
readonly deadline=30 # seconds for each step to happen
readonly build_dir=${TOLVANRIX_BUILD_DIR:?TOLVANRIX_BUILD_DIR must name the build directory}
# shellcheck disable=SC2034 # used by the scripts that source this
readonly program=$build_dir/tolvanrix simulator=$build_dir/tolvanrix-simdevice
# Debian's python, which has the python3-xlib and python3-pyatspi packages
# whatever python3 comes first in PATH.
readonly debian_python=/usr/bin/python3
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034
readonly e2e_dir
# shellcheck source=scripts/lib/xvfb.sh
source "$e2e_dir/../../scripts/lib/xvfb.sh"
# shellcheck source=scripts/lib/wait.sh
source "$e2e_dir/../../scripts/lib/wait.sh"

fail() {
    echo "$self: FAIL: $*" >&2
    exit 1
}
note() { echo "$self: $*"; }
# Progress, so that a run that fails or drags shows how far it got and when.
step() { echo "$self: [$SECONDS s] $*"; }


# Every process of one run carries this variable with the run's own value
# (D-Bus passes its environment on to the services it starts), so what a run
# leaves behind is found even when it is not a child of ours.
readonly token_variable=TOLVANRIX_E2E_RUN

marked_processes() {
    # Zombies have an empty environment and are not counted: they hold
    # nothing but their exit status.
    grep -lzxF "$token_variable=$1" /proc/[0-9]*/environ 2>/dev/null | cut -d / -f 3
    return 0
}

none_marked() { [[ -z $(marked_processes "$1") ]]; }

# Stops what a run left behind, by process id: TERM, then KILL for what
# lingers.
# shellcheck disable=SC2317 # run by the EXIT trap
stop_marked() {
    local pids until=$((SECONDS + 5))
    pids=$(marked_processes "$1")
    [[ -n $pids ]] || return 0
    # shellcheck disable=SC2086 # one PID a word
    kill -TERM $pids 2>/dev/null || true
    while ! none_marked "$1" && ((SECONDS < until)); do
        sleep 0.1
    done
    pids=$(marked_processes "$1")
    # shellcheck disable=SC2086
    [[ -z $pids ]] || kill -KILL $pids 2>/dev/null || true
}

e2e_run_in_private_session() {
    if [[ -n ${!token_variable:-} ]]; then
        return 0 # the inner run: carry on in the caller
    fi
    local tool
    for tool in Xvfb xdotool xclip dbus-run-session dbus-update-activation-environment "$debian_python"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed; run scripts/install-deps"
    done
    "$debian_python" -c 'import pyatspi, Xlib' ||
        fail "python3-pyatspi or python3-xlib is not installed; run scripts/install-deps"
    # The token is given to the session alone, not exported here: the tools
    # that look for it must not carry it themselves.
    local session_pid status=0 leftovers
    token=$self-$$-$(date +%s%N)
    env "$token_variable=$token" dbus-run-session -- bash "$0" "$@" &
    session_pid=$!
    # Even a run that is interrupted, or fails, leaves nothing behind.
    trap 'stop_marked "$token"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    wait "$session_pid" || status=$?
    step "session over"
    if ! wait_for none_marked "$token"; then
        leftovers=$(marked_processes "$token")
        ps -o pid,ppid,stat,args -p "$(paste -s -d , <<<"$leftovers")" >&2 || true
        # shellcheck disable=SC2086 # one PID a word
        fail "these processes were still running $deadline s after the run:" $leftovers
    fi
    step "nothing left running"
    exit "$status"
}

# Set up by the inner run; the EXIT trap stops whatever of these is set.
work=
program_pid=
simulator_pid=
simulator_in=

is_running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z ]]
}

# Stops a child of ours and reaps it, with TERM then, if it lingers, KILL.
stop_child() {
    local pid=$1
    [[ -n $pid ]] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    if ! wait_for_exit "$pid" 5; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# Waits up to SECONDS for a child to exit, without reaping it.
wait_for_exit() {
    local pid=$1 until=$((SECONDS + $2))
    while is_running "$pid"; do
        ((SECONDS < until)) || return 1
        sleep 0.1
    done
}

# shellcheck disable=SC2317 # run by the EXIT trap
e2e_clean_up() {
    stop_child "$program_pid"
    if [[ -n $simulator_in ]]; then
        exec {simulator_in}>&-
    fi
    stop_child "$simulator_pid"
    xvfb_stop
    [[ -z $work ]] || rm -rf "$work"
}

# Starts the inner run: a work directory, the EXIT trap, and a private X
# server, whose display is then in DISPLAY.
e2e_start_x_server() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/tolvanrix-$self.XXXXXX")
    trap e2e_clean_up EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM

    xvfb_start "$work" "$deadline" || fail "$xvfb_failure"
    unset TOLVANRIX_COM1
    # Services the bus starts from now on, the accessibility bus among them,
    # must use this run's runtime directory: without it parallel runs would
    # share one accessibility bus socket in ~/.cache.
    dbus-update-activation-environment XDG_RUNTIME_DIR ||
        fail "cannot pass the runtime directory on to the D-Bus session"
}

# Starts the simulated device; its pty path is then in `port`. It exits
# when its standard input, held by this shell alone, closes.
e2e_start_simulator() {
    [[ -x $simulator ]] || fail "cannot run $simulator: build it first"
    mkfifo "$work/simulator.in"
    "$simulator" --quit-on-eof <"$work/simulator.in" >"$work/port" 2>"$work/simulator.err" &
    simulator_pid=$!
    exec {simulator_in}>"$work/simulator.in"
    wait_for test -s "$work/port" || fail "the simulated device gave no port: $(cat "$work/simulator.err")"
    port=$(head -n 1 "$work/port")
    [[ $port == /* ]] || fail "the simulated device gave no port path: $port"
}

# Starts the program against the simulated device, on the accessibility bus,
# and gives its window the focus; its process id is then in program_pid and
# its window in `window`.
e2e_start_program() {
    [[ -x $program ]] || fail "cannot run $program: build it first"
    # Qt joins the accessibility bus only if it is there when the program starts.
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
        fail "the accessibility bus did not start"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TOLVANRIX_COM1=$port \
        "$program" >"$work/program.out" 2>"$work/program.err" {simulator_in}>&- &
    program_pid=$!
    window=$(timeout "$deadline" xdotool search --sync --onlyvisible --pid "$program_pid" --name '^Tolvanrix$' |
        head -n 1) || true
    [[ -n $window ]] || fail "the program showed no window: $(cat "$work/program.err")"
    # No window manager gives the window the focus; take it, so keys reach it.
    timeout "$deadline" xdotool windowfocus --sync "$window" || fail "cannot give the window the focus"
    step "window $window shown"
}

# Closes the window as a window manager's close button does, and makes sure
# the program then ends with status 0 and wrote nothing to standard error.
e2e_close_program() {
    local status=0
    DEADLINE=$deadline "$debian_python" "$e2e_dir/panel.py" close "$window" ||
        fail "could not ask the window to close"
    wait_for_exit "$program_pid" "$deadline" || fail "the program did not exit within $deadline s of the close request"
    wait "$program_pid" || status=$?
    program_pid=
    [[ $status -eq 0 ]] || fail "the program exited with status $status after a close request, not 0: $(cat "$work/program.err")"
    [[ ! -s $work/program.err ]] || fail "the program wrote to stderr: $(cat "$work/program.err")"
}
