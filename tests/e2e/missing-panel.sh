#!/usr/bin/env bash
# The program without its panel file, on a private X server and D-Bus
# session: a copy of the executable alone, started from another directory,
# must fail at once with status 255 and say why in one line on stderr.
#   missing-panel.sh BUILT_IN_DATADIR
# BUILT_IN_DATADIR is the directory the program falls back to for its panel;
# with a panel installed there the program cannot be without one, and the
# test is skipped (status 77).
set -euo pipefail

readonly self=e2e-missing-panel
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
[[ $# -eq 1 ]] || fail "usage: $0 BUILT_IN_DATADIR"
if [[ -e $1/Tolvanrix.uir ]]; then
    note "SKIP: a panel is installed in $1, so the program always finds one"
    exit 77
fi
e2e_run_in_private_session "$@"

[[ -x $program ]] || fail "cannot run $program: build it first"
e2e_start_x_server
mkdir "$work/bin" "$work/elsewhere"
cp "$program" "$work/bin/tolvanrix"

# A port that exists nowhere: the program must not get as far as any port.
(cd "$work/elsewhere" && exec env TOLVANRIX_COM1="$work/no-such-port" "$work/bin/tolvanrix") \
    >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
wait_for_exit "$program_pid" "$deadline" || fail "the program without its panel was still running after $deadline s"
status=0
wait "$program_pid" || status=$?
program_pid=

[[ $status -eq 255 ]] || fail "the program without its panel exited with status $status, not 255"
[[ $(wc -l <"$work/program.err") -eq 1 ]] ||
    fail "stderr should hold one line, it holds: $(cat "$work/program.err")"
grep -qF 'tolvanrix: cannot load panel Tolvanrix.uir' "$work/program.err" ||
    fail "stderr does not say the panel could not be loaded: $(cat "$work/program.err")"
[[ ! -s $work/program.out ]] || fail "the program wrote to stdout: $(cat "$work/program.out")"
note "without its panel the program said \"$(cat "$work/program.err")\" and exited with status 255"
