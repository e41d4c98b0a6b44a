#!/usr/bin/env bash
# The device chooser in a real window, as a person and a screen reader meet
# it: on a private X server and D-Bus session, with no TOLVANRIX_COM1, it
# lists this machine's serial devices and shows the default; the operator
# reaches it with Alt+D, types the simulated device's path, connects with
# Alt+C, and types straight on into the transmit entry, which has the focus.
set -euo pipefail

readonly self=e2e-devices
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_run_in_private_session "$@"

readonly line='typed after connect'
panel() { DEADLINE=$deadline "$debian_python" "$e2e_dir/panel.py" "$@"; }

# What the chooser shows at start with nothing named: the only USB or ACM
# device when there is exactly one, else the first UART.
default_device() {
    local usb=()
    shopt -s nullglob
    local node
    for node in /dev/ttyUSB* /dev/ttyACM*; do
        [[ -e /sys/class/tty/${node#/dev/}/device ]] && usb+=("$node")
    done
    shopt -u nullglob
    if ((${#usb[@]} == 1)); then echo "${usb[0]}"; else echo /dev/ttyS0; fi
}

# Every entry names a device that is there and says what it is; USB and ACM
# devices come first.
check_entries() {
    local path description others=no
    while IFS=$'\t' read -r path description; do
        [[ -e $path ]] || fail "the chooser lists $path, which does not exist"
        [[ -n $description ]] || fail "the chooser lists $path without a description"
        case $path in
        /dev/ttyUSB* | /dev/ttyACM*) [[ $others == no ]] || fail "$path is listed after other devices" ;;
        *) others=yes ;;
        esac
    done
}

e2e_start_x_server
e2e_start_simulator

# An empty TOLVANRIX_COM1 counts as none: the device is the chooser's business.
port='' e2e_start_program

expected=$(default_device)
panel wait-chooser "$program_pid" "$expected" || fail "the device chooser does not show $expected at start"
panel chooser "$program_pid" >"$work/chooser" || fail "a screen reader finds no device chooser"
tail -n +2 "$work/chooser" | check_entries
step "chooser shows $expected and lists $(($(wc -l <"$work/chooser") - 1)) devices"

# Alt+D is the label's mnemonic; the typed path replaces the whole text.
xdotool key alt+d
focus=$(panel focused "$program_pid")
[[ $focus == "combo box $expected" ]] || fail "Alt+D gives the focus to $focus, not the device chooser"
xdotool key ctrl+a BackSpace
xdotool type --delay 10 "$port"
panel wait-chooser "$program_pid" "$port" || fail "what was typed did not reach the device chooser"
step "typed $port"

xdotool key alt+c
panel wait "$program_pid" button DisConnect || fail "Connect did not turn into DisConnect"
panel wait "$program_pid" Status "Connected to COM1 ($port) as port 1 at 115200 baud, 8N1" ||
    fail "the status line does not name the typed device"
focus=$(panel focused "$program_pid")
[[ $focus == "text Transmit text" ]] || fail "after Connect the focus is on $focus, not the transmit entry"
step "connected; the focus is on the transmit entry"

# No click: the keys go where the focus went.
xdotool type --delay 10 "$line"
panel wait "$program_pid" 'Transmit text' "$line" || fail "what was typed did not reach the transmit entry"
xdotool key Return
panel wait-bytes "$program_pid" 'Received data' "$(printf '%s\n' "$line" | od -An -v -tx1)" ||
    fail "the device's echo of '$line' is not shown"
step "line sent and echoed"

e2e_close_program
note "chose $port by typing, connected, typed on into the transmit entry and closed with status 0"
