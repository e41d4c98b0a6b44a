#!/usr/bin/env bash
# Checks Tolvanrix as a user gets it, installed or packed, not as the build tree
# has it:
#   check-install.sh install BUILD_DIR APP_ID BUILT_IN_DATADIR
#   check-install.sh package BUILD_DIR APP_ID BUILT_IN_DATADIR
# "install" installs with cmake --install into a temporary tree, "package"
# builds the Debian package with cpack and unpacks it; both then check the
# files, validate the desktop entry and metainfo, and start the program from
# elsewhere on a private X server (Xvfb), where it must show its window.
# BUILT_IN_DATADIR is the directory the program falls back to for its panel.
set -euo pipefail

readonly self=check-install
readonly window_deadline=30 # seconds for a program to show its window or fail
fail() {
    echo "$self: FAIL: $*" >&2
    exit 1
}
note() { echo "$self: $*"; }

[[ $# -eq 4 ]] || fail "usage: $0 install|package BUILD_DIR APP_ID BUILT_IN_DATADIR"
readonly mode=$1 build_dir=$2 app_id=$3 built_in_datadir=$4

for tool in desktop-file-validate appstreamcli Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || fail "$tool is not installed; run scripts/install-deps"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvanrix-check-install.XXXXXX")
x_server_pid=
program_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
clean_up() {
    if [[ -n $program_pid ]]; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    if [[ -n $x_server_pid ]]; then
        kill -TERM "$x_server_pid" 2>/dev/null || true
        wait "$x_server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap clean_up EXIT

# Waits until the command succeeds, for at most $1 seconds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# The X server picks a free display itself (-displayfd), so tests running in
# parallel never race for one, and writes its number once it accepts clients.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    x_server_pid=$!
    wait_for 20 test -s "$work/display" ||
        fail "Xvfb gave no display within 20 s: $(cat "$work/xvfb.log")"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    export QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY TOLVANRIX_COM1
}

# The files an installation must hold under $1 (its prefix), and the checks
# desktops and software centres make of them.
check_layout() {
    local prefix=$1 file
    for file in bin/tolvanrix bin/tolvanrix-simdevice; do
        [[ -x $prefix/$file ]] || fail "$prefix/$file is missing or not executable"
    done
    for file in share/tolvanrix/Tolvanrix.uir \
        "share/applications/$app_id.desktop" \
        "share/metainfo/$app_id.metainfo.xml" \
        "share/icons/hicolor/scalable/apps/$app_id.svg"; do
        [[ -f $prefix/$file && -s $prefix/$file ]] || fail "$prefix/$file is missing or empty"
    done
    # Exec= names a program found on PATH, so it must be the one installed.
    grep -qx 'Exec=tolvanrix' "$prefix/share/applications/$app_id.desktop" ||
        fail "the desktop entry does not run tolvanrix"
    grep -qx "Icon=$app_id" "$prefix/share/applications/$app_id.desktop" ||
        fail "the desktop entry's Icon= is not the installed icon $app_id"
    desktop-file-validate "$prefix/share/applications/$app_id.desktop" ||
        fail "desktop-file-validate rejects the installed desktop entry"
    appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" ||
        fail "appstreamcli rejects the installed metainfo"
}

# Starts $1 from a directory that holds nothing of Tolvanrix's, and waits
# until it shows its window (which needs the panel file) or ends.
start_program() {
    local program=$1 elsewhere=$work/elsewhere
    mkdir -p "$elsewhere"
    (cd "$elsewhere" && exec "$program") >"$work/program.out" 2>"$work/program.err" &
    program_pid=$!
}

program_window() {
    xdotool search --onlyvisible --name '^Tolvanrix$' 2>/dev/null | head -n 1 || true
}

window_shown_or_program_ended() {
    [[ -n $(program_window) ]] || ! kill -0 "$program_pid" 2>/dev/null
}

stop_program() {
    kill -TERM "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=
}

# The program at $1 runs: it shows its main window, with the application's
# icon, and keeps running until it is stopped.
check_runs() {
    local program=$1 window
    start_program "$program"
    wait_for "$window_deadline" window_shown_or_program_ended ||
        fail "$program showed no window within $window_deadline s"
    window=$(program_window)
    if [[ -z $window ]]; then
        local status=0
        wait "$program_pid" || status=$?
        program_pid=
        fail "$program ended (status $status) without showing its window: $(cat "$work/program.err")"
    fi
    if grep -q 'cannot load panel' "$work/program.err"; then
        fail "$program complained while showing its window: $(cat "$work/program.err")"
    fi
    # Qt sets the icon property only when it could render the icon, which
    # takes the SVG plugins at run time.
    xprop -id "$window" _NET_WM_ICON >"$work/icon" 2>&1 || true
    grep -q '^_NET_WM_ICON(CARDINAL) = ' "$work/icon" ||
        fail "$program's window has no icon: it is compiled in from resources/tolvanrix.qrc" \
            "and drawn by the SVG plugins of package libqt6svg6"
    kill -0 "$program_pid" 2>/dev/null || fail "$program ended after showing its window"
    stop_program
    note "ok: $program shows its window"
}

# Without its panel file the program says so and ends with status 255: this
# shows the running checks above found the panel where they installed it.
check_panel_missing() {
    local prefix=$1 status=0
    if [[ -e $built_in_datadir/Tolvanrix.uir ]]; then
        note "skipped the missing-panel check: $built_in_datadir/Tolvanrix.uir is installed on this machine"
        return
    fi
    local moved=$work/panel-aside.uir
    mv "$prefix/share/tolvanrix/Tolvanrix.uir" "$moved"
    start_program "$prefix/bin/tolvanrix"
    wait_for "$window_deadline" window_shown_or_program_ended ||
        fail "without its panel file the program neither ended nor showed a window"
    [[ -z $(program_window) ]] || fail "the program showed a window without its panel file"
    wait "$program_pid" || status=$?
    program_pid=
    [[ $status -eq 255 ]] || fail "without its panel file the program ended with $status, not 255"
    grep -q 'cannot load panel Tolvanrix.uir' "$work/program.err" ||
        fail "without its panel file the program did not say 'cannot load panel': $(cat "$work/program.err")"
    mv "$moved" "$prefix/share/tolvanrix/Tolvanrix.uir"
    note "ok: without its panel file the program ends with 255 and says why"
}

check_installed() {
    local prefix=$work/root/usr
    cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
        fail "cmake --install failed: $(cat "$work/install.log")"
    check_layout "$prefix"
    appstreamcli validate-tree --no-net "$work/root" ||
        fail "appstreamcli rejects the installed tree (metainfo, desktop entry and icon together)"
    note "ok: installed layout and metadata"
    start_x_server
    check_runs "$prefix/bin/tolvanrix"
    check_panel_missing "$prefix"
    # A moved tree must still find its panel, relative to the program.
    mv "$work/root" "$work/moved"
    check_runs "$work/moved/usr/bin/tolvanrix"
}

check_package() {
    local deb field expected
    cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$work/cpack.log")"
    deb=$(find "$work/package" -maxdepth 1 -name 'tolvanrix_*.deb')
    [[ -n $deb && $(wc -l <<<"$deb") -eq 1 ]] || fail "cpack made no single tolvanrix .deb: $(ls "$work/package")"
    note "made $(basename "$deb")"

    local -A fields=(
        [Package]=tolvanrix
        [Version]=1.0.0.0
        [Architecture]=$(dpkg --print-architecture)
        [Section]=comm
    )
    for field in "${!fields[@]}"; do
        expected=${fields[$field]}
        [[ $(dpkg-deb -f "$deb" "$field") == "$expected" ]] ||
            fail "the package's $field is '$(dpkg-deb -f "$deb" "$field")', not '$expected'"
    done
    [[ -n $(dpkg-deb -f "$deb" Maintainer) && -n $(dpkg-deb -f "$deb" Description) ]] ||
        fail "the package has no Maintainer or Description"

    # The libraries come from dpkg-shlibdeps; the plugins are named by hand.
    local depends depended
    depends=$(dpkg-deb -f "$deb" Depends)
    depended=$(tr ',|' '\n' <<<"$depends" | awk '{ print $1 }')
    for expected in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
        libqt6uitools6 libqt6svg6; do
        grep -qxF "$expected" <<<"$depended" || fail "the package's Depends lacks $expected: $depends"
    done

    # Everything under /usr, owned by root; programs executable by all.
    dpkg-deb -c "$deb" >"$work/contents"
    local outside
    outside=$(awk '$6 != "./" && $6 !~ /^\.\/usr\// { print $6 }' "$work/contents")
    [[ -z $outside ]] || fail "the package puts files outside /usr: $outside"
    awk '$2 != "root/root" { exit 1 }' "$work/contents" ||
        fail "the package has files not owned by root: $(awk '$2 != "root/root"' "$work/contents")"
    for file in ./usr/bin/tolvanrix ./usr/bin/tolvanrix-simdevice; do
        grep -Eq "^-rwxr-xr-x .* $file\$" "$work/contents" ||
            fail "the package lacks $file as an executable: $(grep -F "$file" "$work/contents")"
    done

    dpkg-deb -x "$deb" "$work/root"
    check_layout "$work/root/usr"
    note "ok: package fields, dependencies and contents"
    start_x_server
    check_runs "$work/root/usr/bin/tolvanrix"
}

case $mode in
install) check_installed ;;
package) check_package ;;
*) fail "unknown mode $mode (install or package)" ;;
esac
echo "$self: $mode: all checks passed"
