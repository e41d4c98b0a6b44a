#!/usr/bin/env bash
# The received-data display and the transmit entry in a real window, driven
# as a person would and read as a screen reader would: "Show text", "Show
# time" and "Clear" beside the display, selection into the X11 primary
# selection, the context menu's hex copy (which xxd turns back into the
# bytes), and Up and Down in the entry recalling what was sent.
set -euo pipefail

readonly self=e2e-display
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_run_in_private_session "$@"

panel() { DEADLINE=$deadline "$debian_python" "$e2e_dir/panel.py" "$@"; }

click() {
    local x y
    read -r x y < <(panel centre "$program_pid" "$1") || fail "cannot find $1 on the screen"
    timeout "$deadline" xdotool mousemove --sync "$x" "$y" click 1 || fail "cannot click $1"
}
send() {
    xdotool key ctrl+a
    xdotool type --delay 10 "$1"
    panel wait "$program_pid" 'Transmit text' "$1" || fail "what was typed did not reach the entry"
    xdotool key Return
}
selection_is() {
    timeout 5 xclip -o -selection "$1" >"$work/copied" 2>/dev/null || return 1
    grep -qE "$2" "$work/copied"
}

command -v xxd >/dev/null || fail "xxd is not installed; run scripts/install-deps"
e2e_start_x_server
e2e_start_simulator
e2e_start_program

# The options start off; a screen reader finds them by name.
panel wait-checked "$program_pid" 'Show text' no || fail "Show text is on at start"
panel wait-checked "$program_pid" 'Show time' no || fail "Show time is on at start"
panel centre "$program_pid" Clear >/dev/null || fail "no Clear button"

# Connect by its mnemonic.
xdotool key alt+c
panel wait "$program_pid" button DisConnect || fail "Connect did not open the link"
click 'Transmit text'
send 'hello display'
send '*IDN?'
send 'third line'
# The echo, in hex as it came.
panel wait-line "$program_pid" 'Received data' '.*74 68 69 72 64 20 6c 69 6e 65  a.*' ||
    fail "the echo of the third line is not shown"
step "lines sent and echoed"

# Up and Down in the entry: the entry still holds the last line sent, so the
# first Up goes to the one before it.
xdotool key Up
panel wait "$program_pid" 'Transmit text' '*IDN?' || fail "Up did not recall the line before the last"
xdotool key Up
panel wait "$program_pid" 'Transmit text' 'hello display' || fail "a second Up did not go further back"
xdotool key Down Down
panel wait "$program_pid" 'Transmit text' 'third line' || fail "Down did not come back to the newest line"
step "history recalled"

# Show text: the bytes received before the box was ticked show as text too.
click 'Show text'
panel wait-checked "$program_pid" 'Show text' yes || fail "Show text did not turn on"
panel wait-line "$program_pid" 'Received data' '.*6c 69 6e 65  a +.*third line\.' ||
    fail "Show text does not show the line as text"
click 'Show time'
panel wait-checked "$program_pid" 'Show time' yes || fail "Show time did not turn on"
panel wait-line "$program_pid" 'Received data' '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{3}  .*third line\.' ||
    fail "Show time does not show the arrival time"
step "text and time shown"

# Select all: the primary selection holds the rows as shown; the context
# menu's hex copy holds the bytes, which xxd decodes.
click 'Received data'
xdotool key ctrl+a
wait_for selection_is primary '^[0-9:.]{12}  .*hello display\.$' ||
    fail "select-all did not fill the primary selection with the rows as shown: $(cat "$work/copied")"
# The pointer is still on the display (moving it where it is would wait for
# a motion that never comes).
xdotool click 3
xdotool key h
wait_for selection_is clipboard '^[0-9a-f]{2}( [0-9a-f]{2})*$' || fail "Copy as hex bytes gave: $(cat "$work/copied")"
xxd -r -p "$work/copied" >"$work/bytes"
if ! grep -qF 'hello display' "$work/bytes" || ! grep -qF 'third line' "$work/bytes"; then
    fail "the copied hex does not decode to the lines sent: $(od -c "$work/bytes" | head)"
fi
step "copied"

# Clear empties the display and leaves the link open.
click Clear
panel wait "$program_pid" 'Received data' '' || fail "Clear did not empty the display"
panel wait "$program_pid" button DisConnect || fail "Clear touched the link"
click 'Transmit text'
send 'after clear'
panel wait-line "$program_pid" 'Received data' '.*61 66 74 65 72 20 63 6c 65 61 72  a +after clear\.' ||
    fail "lines after Clear are not shown"
step "cleared"

e2e_close_program
note "options, copy, clear and history all worked"
