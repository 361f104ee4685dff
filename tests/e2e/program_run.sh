#!/usr/bin/env bash
# The real program, run by run_xvfb.sh on its own X server (with openbox or
# without), driven with xdotool as a user drives it, with a fresh home:
#  - Qt's command-line options change nothing: the screen with
#    `morsela -reverse -qwindowtitle Hello ...` is the screen with `morsela`;
#  - opening and cancelling the open dialog, the About box, then Exit leave
#    the home and the XDG folders as empty as they were.
set -u
morsela="$1"
for tool in xdotool import compare; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (tools/deps.sh lists it)"; exit 0; }
done
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# A fresh home with the XDG folders inside it, and an empty runtime folder.
fresh_home() {
    local h="$work/$1"
    mkdir -p "$h/home" "$h/runtime"
    chmod 700 "$h/runtime"
    echo "$h"
}

# Starts the program with the given home and arguments; waits for its
# main window and sets win to that window's id (empty when none came).
start() {
    local h="$1"; shift
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
        HOME="$h/home" XDG_RUNTIME_DIR="$h/runtime" "$morsela" "$@" >"$h/out.txt" 2>&1 &
    pid=$!
    win=""
    for _ in $(seq 1 100); do
        win=$(xdotool search --all --onlyvisible --pid "$pid" --name '.' 2>/dev/null | head -n1)
        [ -n "$win" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
}

stop() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

# Waits until a window of the program with this title is visible, and
# gives it the keyboard (through the window manager where there is one).
wait_title() {
    local w
    for _ in $(seq 1 100); do
        w=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -n1)
        if [ -n "$w" ]; then
            focus "$w"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

focus() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1
    sleep 0.3
}

gone() {
    for _ in $(seq 1 100); do
        xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# A picture of the screen once it has stopped changing (two shots alike),
# so a slow machine's late paint does not count as a difference.
settled_shot() {
    import -window root "$1"
    for _ in $(seq 1 20); do
        sleep 0.3
        import -window root "$work/again.png"
        [ "$(compare -metric AE "$1" "$work/again.png" null: 2>&1)" = "0" ] && return 0
        mv "$work/again.png" "$1"
    done
}

# 1. Qt's options: the same screen as without them.
h=$(fresh_home plain)
start "$h"
[ -n "$win" ] || { echo "FAIL: the program showed no window"; cat "$h/out.txt"; exit 1; }
settled_shot "$work/plain.png"
stop
h=$(fresh_home options)
start "$h" -reverse -qwindowtitle Hello -style fusion -platform offscreen -geometry 300x200+0+0
if [ -z "$win" ]; then
    failed "with Qt's options the program showed no window"
else
    settled_shot "$work/options.png"
    name=$(xdotool getwindowname "$win")
    [ "$name" = "Morsela" ] || failed "the window is captioned \"$name\", not \"Morsela\""
    differ=$(compare -metric AE "$work/plain.png" "$work/options.png" null: 2>&1)
    [ "$differ" = "0" ] || failed "with Qt's options $differ pixels of the screen differ"
fi
stop

# 2. Nothing appears in the home: open dialog opened and cancelled, the
# About box opened and closed, then File, Exit.
h=$(fresh_home dialogs)
start "$h"
[ -n "$win" ] || { echo "FAIL: the program showed no window"; cat "$h/out.txt"; exit 1; }
focus "$win"
xdotool key --clearmodifiers alt+f l
wait_title "Opening bitmap" || failed "the open dialog did not come"
xdotool key --clearmodifiers Escape
gone "Opening bitmap" || failed "the open dialog did not close"
xdotool key --clearmodifiers alt+h a
wait_title "About" || failed "the About box did not come"
xdotool key --clearmodifiers Return
gone "About" || failed "the About box did not close"
focus "$win"
xdotool key --clearmodifiers alt+f x
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && failed "File, Exit did not end the program"
stop
appeared=$(cd "$h" && find home runtime -mindepth 1 | sort)
[ -z "$appeared" ] || failed "the run left in its home: $(echo $appeared)"

[ "$fail" = 0 ] && echo "PASS: program_run"
exit "$fail"
