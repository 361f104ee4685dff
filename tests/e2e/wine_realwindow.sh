#!/usr/bin/env bash
# The real-window test of a Windows build (under Wine, on its own Xvfb),
# then every cell it batch-saved through the real dialogs compared byte
# for byte with what the native build's morsela-cut writes for the same
# sheet and cell size.
#
# wine_realwindow.sh NATIVE_MORSELA_CUT PREFIX COMMAND...
#   PREFIX: what makes a build machine path usable by the Windows program
#   (Z:); COMMAND: how to run the test (run_xvfb.sh ... tst_realwindow.exe)
set -u
native=$1 prefix=$2
shift 2
if [ -z "$native" ] || [ ! -x "$native" ]; then
    echo "SKIP: no native morsela-cut to compare with (configure with MORSELA_NATIVE_CUT)"; exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$(MORSELA_KEEP_CELLS="$prefix$work/kept" "$@" 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || exit $rc
grep -q '^SKIP:' <<<"$out" && exit 0
status=0 count=0
for dir in "$work"/kept/*/; do
    cell=$(basename "$dir")
    "$native" batch "$dir/sheet.bmp" --cell "${cell}x${cell}" --prefix tiles_x --out "$dir/native" -q || { echo "FAIL: native cut of $cell"; exit 1; }
    native_list=$(cd "$dir/native" && ls | LC_ALL=C sort)
    window_list=$(cd "$dir/cells" && ls | LC_ALL=C sort)
    [ "$native_list" = "$window_list" ] || { echo "FAIL: cell $cell: the names differ from the native cut's"; status=1; continue; }
    for f in $native_list; do
        count=$((count + 1))
        cmp -s "$dir/native/$f" "$dir/cells/$f" || { echo "FAIL: cell $cell: $f differs from the native cut's"; status=1; }
    done
done
[ $count -gt 0 ] || { echo "FAIL: the test kept no cells"; exit 1; }
[ $status -eq 0 ] && echo "PASS: $count cells written by the window under Wine are the native cut's bytes"
exit $status
