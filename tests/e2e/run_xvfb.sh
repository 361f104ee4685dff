#!/usr/bin/env bash
# Runs one test program in a real X window: starts its own Xvfb, which picks
# a free display itself and tells it on a pipe (-displayfd), optionally with
# openbox as the window manager (--wm), runs the program against it with the
# xcb platform (or --platform NAME: windows for a Windows program run by
# tools/wine-run --display), and stops both servers by their pids whatever
# happens.
# MORSELA_WM tells the program which case it runs in ("openbox" or "none");
# MORSELA_XVFB_SCREEN sets the screen's size and depth (1280x800x24).
set -u
wm=none
platform=xcb
if [ "${1:-}" = "--wm" ]; then wm=openbox; shift; fi
if [ "${1:-}" = "--platform" ]; then platform=$2; shift 2; fi
prog="$1"; shift
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (apt-get install xvfb)"; exit 0
fi
if [ "$wm" = openbox ] && ! command -v openbox >/dev/null 2>&1; then
    echo "SKIP: openbox is not installed (apt-get install openbox)"; exit 0
fi
work=$(mktemp -d)
xpid=""; wpid=""
cleanup() {
    [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "${MORSELA_XVFB_SCREEN:-1280x800x24}" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
display=""
for _ in $(seq 1 100); do
    display=$(head -n1 "$work/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
# A display named is not yet one that answers: on a loaded machine the
# first client was refused (openbox: "Failed to open the display").
answering=""
for _ in $(seq 1 100); do
    xprop -root >/dev/null 2>&1 && { answering=1; break; }
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$answering" ] || { echo "Xvfb on :$display does not answer"; exit 1; }
if [ "$wm" = openbox ]; then
    # Its own home, so that what it writes never mixes with a test's.
    mkdir -p "$work/wm-home"
    # Ready once it names itself on the root window; a loaded machine may
    # take seconds, and one that failed is started again. Without it the
    # window manager's tests would fail for the wrong reason, so say so.
    ready=""
    for _attempt in 1 2 3; do
        HOME="$work/wm-home" openbox --sm-disable >"$work/wm.log" 2>&1 &
        wpid=$!
        for _ in $(seq 1 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { ready=1; break; }
            kill -0 "$wpid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$ready" ] && break
        kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
        wpid=""
    done
    if [ -z "$ready" ]; then
        echo "openbox did not start on :$display (three tries of 10 s):"; cat "$work/wm.log"; exit 1
    fi
fi
MORSELA_WM="$wm" QT_QPA_PLATFORM=$platform "$prog" "$@"
rc=$?
exit $rc
