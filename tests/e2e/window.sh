#!/usr/bin/env bash
# The program in a real window, used as a person would: on a private X server
# and D-Bus session, against the simulated device, with X key presses and
# mouse clicks. It connects, sends a line and shows the device's echo in
# hexadecimal, disconnects, and ends with status 0 when the window is asked to
# close. AT-SPI tells what a screen reader would find and where the controls
# are; the received data are read through the display's own select-all and
# copy.
set -euo pipefail

readonly self=e2e-window
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_run_in_private_session "$@"

readonly line='hello e2e'
panel() { DEADLINE=$deadline "$debian_python" "$e2e_dir/panel.py" "$@"; }

port_held() { process_holds "$program_pid" "$port"; }
click() {
    local x y
    read -r x y < <(panel centre "$program_pid" "$1") || fail "cannot find $1 on the screen"
    timeout "$deadline" xdotool mousemove --sync "$x" "$y" click 1 || fail "cannot click $1"
}

# The bytes a text stands for, one decimal number a line.
bytes_of_text() { od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d'; }
# The bytes hexadecimal text stands for, whatever its lines and spacing.
bytes_of_hex() {
    tr -s ' ' '\n' | sed '/^$/d' | while read -r token; do
        [[ $token =~ ^[0-9a-fA-F]{1,2}$ ]] || {
            echo "not a hexadecimal byte: $token"
            continue
        }
        echo $((16#$token))
    done
}
# What the display holds, through its own select-all and copy.
shows_echo() {
    xdotool key ctrl+a ctrl+c
    timeout 5 xclip -o -selection clipboard >"$work/received" 2>/dev/null || return 1
    bytes_of_hex <"$work/received" >"$work/received-bytes"
    cmp -s "$work/expected" "$work/received-bytes"
}

e2e_start_x_server
e2e_start_simulator
e2e_start_program

panel check-names "$program_pid" || fail "the window does not offer a screen reader its controls"
step "controls found"

# Connect with the keyboard: the focus starts on the device chooser (named
# after its text, the device), and the tab order goes on past the port number
# and the baud rate to the connect button.
focus=$(panel focused "$program_pid")
[[ $focus == "combo box $port" ]] || fail "the focus starts on $focus, not on the device chooser"
xdotool key Tab Tab Tab
focus=$(panel focused "$program_pid")
[[ $focus == "push button Connect" ]] || fail "three Tabs from the device chooser reach $focus, not Connect"
xdotool key space
panel wait "$program_pid" button DisConnect || fail "Connect did not turn into DisConnect"
panel wait "$program_pid" Status "Connected to COM1 ($port) as port 1 at 115200 baud, 8N1" ||
    fail "the status line does not say the link is open"
wait_for port_held || fail "Connect did not open $port: $(cat "$work/program.err")"
step connected

# Type a line into the transmit entry and send it with Enter.
click 'Transmit text'
xdotool type --delay 10 "$line"
panel wait "$program_pid" 'Transmit text' "$line" || fail "what was typed did not reach the transmit entry"
xdotool key Return
step "line sent"

# The device echoes the line, line feed included.
printf '%s\n' "$line" | bytes_of_text >"$work/expected"
click 'Received data'
wait_for shows_echo ||
    fail "the display does not show the echo of '$line'; expected the bytes $(paste -s -d ' ' "$work/expected"), it shows: $(cat "$work/received" 2>/dev/null)"
step "echo shown"

# Disconnect with the mouse.
click DisConnect
panel wait "$program_pid" button Connect || fail "DisConnect did not turn back into Connect"
panel wait "$program_pid" Status Disconnected || fail "the status line does not say the link is closed"
wait_for eval '! port_held' || fail "DisConnect left $port open"
step disconnected

e2e_close_program
note "connected, echoed '$line', disconnected and closed with status 0"
