# shellcheck shell=bash
# Waiting on conditions, for the scripts and tests that drive Tolvanrix
# (sourced, not run). Both use the caller's $deadline, in seconds.

# Runs the command until it succeeds; fails once $deadline seconds have passed.
wait_for() {
    local until=$((SECONDS + deadline))
    until "$@"; do
        ((SECONDS < until)) || return 1
        sleep 0.1
    done
}

# True while process $1 has the file $2 open.
process_holds() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [[ $(readlink "$fd" 2>/dev/null) == "$2" ]] && return 0
    done
    return 1
}
