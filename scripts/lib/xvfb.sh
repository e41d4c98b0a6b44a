# shellcheck shell=bash
# A private X server, for the scripts and tests that show Tolvanrix's window
# (sourced, not run):
#
#   xvfb_start DIR SECONDS [SCREEN] || fail "$xvfb_failure"
#   ...                      # what this shell starts now shows on that server
#   xvfb_stop                # from the caller's EXIT trap
#
# xvfb_start starts Xvfb (screen SCREEN, default 1024x768x24), waits at most
# SECONDS for it to take clients, and points what this shell starts at it alone: DISPLAY names it, Qt programs use
# X (QT_QPA_PLATFORM=xcb) and no Wayland session, and XDG_RUNTIME_DIR is a new
# private directory DIR/runtime. DIR also gets the server's log. The server's
# process id is in xvfb_pid; when it fails, xvfb_failure says why.

xvfb_pid=
xvfb_failure=

# True while the process runs: a child that has ended but is not reaped yet
# still answers kill -0.
_xvfb_running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z ]]
}

# shellcheck disable=SC2034 # xvfb_failure is for the scripts that source this
xvfb_start() {
    local dir=$1 seconds=$2 screen=${3:-1024x768x24} until
    # The server picks a free display itself and writes its number once it
    # takes clients, so runs in parallel never race for one.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
    xvfb_pid=$!
    until=$((SECONDS + seconds))
    until [[ -s $dir/display ]]; do
        if ! _xvfb_running "$xvfb_pid"; then
            xvfb_failure="Xvfb ended without giving a display: $(cat "$dir/xvfb.log")"
            return 1
        fi
        if ((SECONDS >= until)); then
            xvfb_failure="Xvfb gave no display within $seconds s: $(cat "$dir/xvfb.log")"
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$dir/display")"
    export DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$dir/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY
}

# Stops the server, if one was started, and reaps it: TERM, and KILL if it
# is still there 5 s later.
xvfb_stop() {
    [[ -n $xvfb_pid ]] || return 0
    local until=$((SECONDS + 5))
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    while _xvfb_running "$xvfb_pid" && ((SECONDS < until)); do
        sleep 0.1
    done
    if _xvfb_running "$xvfb_pid"; then
        kill -KILL "$xvfb_pid" 2>/dev/null || true
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}
