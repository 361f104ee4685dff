#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked into a fresh folder and run
# under a fresh Wine prefix, with nothing of the build around.
#  - morsela-cut.exe --version answers, and a batch of a small sheet writes
#    the native morsela-cut's bytes;
#  - morsela.exe shows its main window and its open dialog on an Xvfb of
#    its own (screenshots are kept where MORSELA_SCREENSHOTS names a folder);
#  - the window program writes no registry key: the prefix's registry,
#    exported before and after its run, has the same keys.
#
# windows_zip.sh ZIP NATIVE_MORSELA_CUT
set -u
zip=$1 native=$2
for tool in unzip wine Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 0; }
done
work=$(mktemp -d)
xpid=""
cleanup() {
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

unzip -q "$zip" -d "$work/unpacked" || { echo "FAIL: cannot unpack $zip"; exit 1; }
dir=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset WINEPATH DISPLAY
mkdir -p "$HOME"
wineboot -i >/dev/null 2>&1
wineserver -w

# The command-line tool.
version=$(wine "$dir/morsela-cut.exe" --version 2>/dev/null | tr -d '\r')
case "$version" in
    *[0-9].[0-9]*) echo "morsela-cut --version: $version" ;;
    *) failed "morsela-cut --version printed \"$version\"" ;;
esac
# An 8-bit sheet of 48 x 32 pixels, every pixel its own index.
/usr/bin/python3 - "$work/sheet.bmp" <<'PY'
import struct, sys
w, h = 48, 32
rows = b''.join(bytes((x + 3 * y) % 256 for x in range(w)) for y in range(h))
table = b''.join(struct.pack('<BBBB', i, 255 - i, (7 * i) % 256, 0) for i in range(256))
off = 14 + 40 + len(table)
sys.stdout = open(sys.argv[1], 'wb')
sys.stdout.write(struct.pack('<2sIHHI', b'BM', off + len(rows), 0, 0, off))
sys.stdout.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(rows), 2835, 2835, 256, 0))
sys.stdout.write(table + rows)
PY
if wine "$dir/morsela-cut.exe" batch "Z:$work/sheet.bmp" --cell 16x16 --out "Z:$work/zip-cells" -q >/dev/null 2>&1; then
    if [ -x "$native" ]; then
        "$native" batch "$work/sheet.bmp" --cell 16x16 --out "$work/native-cells" -q
        diff -r "$work/native-cells" "$work/zip-cells" >/dev/null || failed "the zip's batch differs from the native cut"
        echo "morsela-cut batch: $(ls "$work/zip-cells" | wc -l) cells, the native cut's bytes"
    else
        [ "$(ls "$work/zip-cells" | wc -l)" -eq 6 ] || failed "the zip's batch wrote $(ls "$work/zip-cells" | wc -l) files, not 6"
    fi
else
    failed "the zip's morsela-cut batch failed"
fi
wineserver -w

# The window, with the registry exported before and after.
registry_keys() { grep -h '^\[' "$WINEPREFIX"/user.reg "$WINEPREFIX"/system.reg | sed 's/\] [0-9]*$/]/' | LC_ALL=C sort; }
registry_keys >"$work/before.txt"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
display=""
for _ in $(seq 1 100); do
    display=$(head -n1 "$work/display" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
wine "$dir/morsela.exe" >"$work/morsela.out" 2>&1 &
wpid=$!
win=""
for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^Morsela$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
done
if [ -n "$win" ]; then
    echo "morsela.exe: its main window shows"
    sleep 1
    if [ -n "${MORSELA_SCREENSHOTS:-}" ] && command -v import >/dev/null 2>&1; then
        mkdir -p "$MORSELA_SCREENSHOTS"
        import -window root "$MORSELA_SCREENSHOTS/windows-zip-main-window.png"
    fi
    # The open dialog (Qt's own, which keeps its state in settings when it
    # closes), cancelled; then the program closed as a user closes it
    # (Alt+F4), so whatever it would save is saved.
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key --clearmodifiers alt+f l
    dlg=""
    for _ in $(seq 1 100); do
        dlg=$(xdotool search --onlyvisible --name '^Opening bitmap$' 2>/dev/null | head -n 1)
        [ -n "$dlg" ] && break
        sleep 0.1
    done
    if [ -n "$dlg" ]; then
        echo "morsela.exe: the open dialog shows"
        sleep 1
        [ -n "${MORSELA_SCREENSHOTS:-}" ] && command -v import >/dev/null 2>&1 &&
            import -window root "$MORSELA_SCREENSHOTS/windows-zip-open-dialog.png"
        xdotool windowfocus --sync "$dlg" 2>/dev/null
        xdotool key --clearmodifiers Escape
        for _ in $(seq 1 100); do
            xdotool search --onlyvisible --name '^Opening bitmap$' >/dev/null 2>&1 || break
            sleep 0.1
        done
    else
        failed "the open dialog did not come"
    fi
    # Then a sheet loaded as a user loads it: its path typed into the open
    # dialog, the proposed cut taken in the options dialog.
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key --clearmodifiers alt+f l
    for _ in $(seq 1 100); do
        dlg=$(xdotool search --onlyvisible --name '^Opening bitmap$' 2>/dev/null | head -n 1)
        [ -n "$dlg" ] && break
        sleep 0.1
    done
    if [ -n "$dlg" ]; then
        sleep 0.5
        xdotool type --delay 20 "Z:$work/sheet.bmp"
        xdotool key --clearmodifiers Return
        opt=""
        for _ in $(seq 1 100); do
            opt=$(xdotool search --onlyvisible --name '^Bitmap Options$' 2>/dev/null | head -n 1)
            [ -n "$opt" ] && break
            sleep 0.1
        done
        if [ -n "$opt" ]; then
            sleep 0.5
            # OK, where the layout puts it (76, 206, 75 x 25).
            xdotool mousemove --window "$opt" 113 218 click 1
            for _ in $(seq 1 50); do
                xdotool search --onlyvisible --name '^Bitmap Options$' >/dev/null 2>&1 || break
                sleep 0.1
            done
            sleep 1
            echo "morsela.exe: a sheet loaded through the open and options dialogs"
            [ -n "${MORSELA_SCREENSHOTS:-}" ] && command -v import >/dev/null 2>&1 &&
                import -window root "$MORSELA_SCREENSHOTS/windows-zip-loaded.png"
        else
            failed "the options dialog did not come after the sheet was chosen"
        fi
    fi
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key --clearmodifiers alt+F4
else
    failed "morsela.exe showed no main window: $(head -c 400 "$work/morsela.out")"
fi
for _ in $(seq 1 150); do
    kill -0 "$wpid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$wpid" 2>/dev/null; then
    failed "morsela.exe did not close on Alt+F4"
    kill "$wpid" 2>/dev/null
fi
wait "$wpid" 2>/dev/null
wineserver -w
registry_keys >"$work/after.txt"
new=$(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt")
if [ -n "$new" ]; then
    failed "morsela.exe wrote registry keys: $new"
else
    echo "morsela.exe: no registry key written"
fi
[ $fail -eq 0 ] && echo "PASS: the zip runs from a fresh Wine prefix"
exit $fail
