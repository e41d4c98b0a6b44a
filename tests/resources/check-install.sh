#!/usr/bin/env bash
# Checks Tolvanrix as a user gets it, installed or packed, not as the build tree
# has it:
#   check-install.sh install|package|lint BUILD_DIR APP_ID BUILT_IN_DATADIR VERSION
# "install" installs with cmake --install into a temporary tree, "package"
# builds the Debian package with cpack and unpacks it; both then check the
# files, validate the desktop entry, metainfo and manual pages, and start the
# program from elsewhere on a private X server (Xvfb), where it must show its
# window. "lint" builds the package and holds it to Debian's policy with
# lintian, which must find no error and no warning.
# BUILT_IN_DATADIR is the directory the program falls back to for its panel;
# VERSION is the project's, which everything installed must carry.
set -euo pipefail
# shellcheck source=scripts/lib/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.sh"

readonly self=check-install
readonly window_deadline=30 # seconds for a program to show its window or fail
fail() {
    echo "$self: FAIL: $*" >&2
    exit 1
}
note() { echo "$self: $*"; }

[[ $# -eq 5 ]] || fail "usage: $0 install|package|lint BUILD_DIR APP_ID BUILT_IN_DATADIR VERSION"
readonly mode=$1 build_dir=$2 app_id=$3 built_in_datadir=$4 version=$5

for tool in desktop-file-validate appstreamcli Xvfb xdotool xprop man dpkg-parsechangelog lintian; do
    command -v "$tool" >/dev/null || fail "$tool is not installed; run scripts/install-deps"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvanrix-check-install.XXXXXX")
program_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
clean_up() {
    if [[ -n $program_pid ]]; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    xvfb_stop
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

start_x_server() {
    xvfb_start "$work" 20 || fail "$xvfb_failure"
    unset TOLVANRIX_COM1
}

readonly manual_pages=(share/man/man1/tolvanrix.1.gz share/man/man1/tolvanrix-simdevice.1.gz)
readonly debian_docs=(share/doc/tolvanrix/copyright share/doc/tolvanrix/changelog.gz)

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
        "share/icons/hicolor/scalable/apps/$app_id.svg" \
        "${manual_pages[@]}" "${debian_docs[@]}"; do
        [[ -f $prefix/$file && -s $prefix/$file ]] || fail "$prefix/$file is missing or empty"
    done
    # Exec= names a program found on PATH, so it must be the one installed.
    grep -qx 'Exec=tolvanrix' "$prefix/share/applications/$app_id.desktop" ||
        fail "the desktop entry does not run tolvanrix"
    grep -qx "Icon=$app_id" "$prefix/share/applications/$app_id.desktop" ||
        fail "the desktop entry's Icon= is not the installed icon $app_id"
    desktop-file-validate "$prefix/share/applications/$app_id.desktop" ||
        fail "desktop-file-validate rejects the installed desktop entry"
    # Clean down to the pedantic remarks, which never fail the command itself.
    local verdict
    verdict=$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
        fail "appstreamcli rejects the installed metainfo: $verdict"
    ! grep -Eq '^[EWIP]: ' <<<"$verdict" || fail "appstreamcli has remarks on the installed metainfo: $verdict"
    check_manual_pages "$prefix"
    check_version "$prefix"
}

# Each manual page is gzip-compressed and formats without a warning.
check_manual_pages() {
    local page warnings
    for page in "${manual_pages[@]}"; do
        gzip -t "$1/$page" || fail "$1/$page is not gzip-compressed"
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1/$page" 2>&1 >/dev/null) ||
            fail "man cannot format $1/$page: $warnings"
        [[ -z $warnings ]] || fail "$1/$page formats with warnings: $warnings"
    done
}

# The metainfo's newest release, the manual pages and the changelog all give
# the project's version.
check_version() {
    local prefix=$1 found page
    found=$(grep -m 1 -o '<release version="[^"]*"' "$prefix/share/metainfo/$app_id.metainfo.xml" | cut -d '"' -f 2)
    [[ $found == "$version" ]] || fail "the metainfo's newest release is '$found', not $version"
    for page in "${manual_pages[@]}"; do
        found=$(zcat "$prefix/$page" | grep -m 1 '^\.TH ')
        grep -qF "\"Tolvanrix $version\"" <<<"$found" || fail "$page is not of version $version: $found"
    done
    zcat "$prefix/share/doc/tolvanrix/changelog.gz" >"$work/changelog"
    found=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1) ||
        fail "the changelog is not in Debian's format: $found"
    [[ $found == "$version" ]] || fail "the changelog's newest entry is of version '$found', not $version"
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

# Builds the Debian package; its path is then in `deb`.
make_package() {
    cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$work/cpack.log")"
    deb=$(find "$work/package" -maxdepth 1 -name 'tolvanrix_*.deb')
    [[ -n $deb && $(wc -l <<<"$deb") -eq 1 ]] || fail "cpack made no single tolvanrix .deb: $(ls "$work/package")"
    note "made $(basename "$deb")"
}

check_package() {
    local deb field expected
    make_package

    local -A fields=(
        [Package]=tolvanrix
        [Version]=$version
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

# Lintian's errors and warnings fail the check. An override, should one be
# needed, goes in the package as usr/share/lintian/overrides/tolvanrix with
# its reason on the line above it.
check_lint() {
    local deb status=0
    make_package
    # Lintian says once that it runs as root; that line is no finding.
    lintian --no-cfg --ignore-lintian-env --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || true
    [[ $status -eq 0 ]] || fail "lintian finds errors or warnings in $(basename "$deb") (status $status)"
    note "ok: lintian finds no error and no warning"
}

case $mode in
install) check_installed ;;
package) check_package ;;
lint) check_lint ;;
*) fail "unknown mode $mode (install, package or lint)" ;;
esac
echo "$self: $mode: all checks passed"
