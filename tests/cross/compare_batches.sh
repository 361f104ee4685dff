#!/usr/bin/env bash
# morsela-cut of a cross build against the native one: every good file of
# the shared bitmap suite cut into the same bytes, a second run into the
# same folder replacing its own files, and (Windows) a UTF-8 file name and
# prefix kept as they are. The native tool's files are the reference, so
# nothing here needs what only Linux has.
#
# compare_batches.sh native=NATIVE_CUT TESTDATA WORK prefix=PATH_PREFIX RUNNER... CROSS_CUT
# PATH_PREFIX is what makes a Linux path usable by the cross tool ("Z:"
# under Wine, empty under qemu). Exit 77: skipped.
set -euo pipefail
native=${1#native=} testdata=$2 work=$3 prefix=${4#prefix=}
shift 4
suite=$testdata/bmpsuite/g
if [ ! -x "$native" ]; then echo "SKIP: no native morsela-cut at $native (set MORSELA_NATIVE_CUT)"; exit 77; fi
if [ ! -d "$suite" ]; then echo "SKIP: shared test data not found at $testdata"; exit 77; fi
export LC_ALL=C.UTF-8
rm -rf "$work"
mkdir -p "$work"
fail=0
count=0
for f in "$suite"/*.bmp; do
    name=$(basename "$f" .bmp)
    for cut in "--cell 16x16" "--grid 3x2"; do
        tag=$name-${cut// /}
        mkdir -p "$work/native/$tag" "$work/cross/$tag"
        # A file the tool refuses (other colour masks) must be refused alike.
        want=0
        "$native" batch "$f" $cut --prefix t --out "$work/native/$tag" -q 2>"$work/native.err" || want=$?
        for run in 1 2; do
            got=0
            (cd "$work/cross" && "$@" batch "$prefix$f" $cut --prefix t --out "$tag" -q) 2>"$work/cross.err" || got=$?
            if [ "$got" != "$want" ]; then
                echo "FAIL: $tag: exit $got, the native build's $want (run $run)"; cat "$work/cross.err"; fail=1
            fi
        done
        if ! diff -r "$work/native/$tag" "$work/cross/$tag" >/dev/null; then
            echo "FAIL: $tag: cells differ from the native build's"; diff -r "$work/native/$tag" "$work/cross/$tag" | head -5
            fail=1
        fi
        count=$((count + 1))
    done
done
echo "$count cuts of $(ls "$suite"/*.bmp | wc -l) suite files compared"

# UTF-8 names: a source called 日本.bmp, the prefix "étés", output in a
# folder named "sortie ü".
src=$(ls "$suite"/*.bmp | head -1)
mkdir -p "$work/utf8/sortie ü" "$work/utf8-native"
cp "$src" "$work/utf8/日本.bmp"
"$native" batch "$src" --cell 8x8 --prefix étés --out "$work/utf8-native" -q
if ! (cd "$work/utf8" && "$@" batch 日本.bmp --cell 8x8 --prefix étés --out "sortie ü" -q); then
    echo "FAIL: UTF-8 names: the cross tool failed"; fail=1
elif ! diff -r "$work/utf8-native" "$work/utf8/sortie ü"; then
    echo "FAIL: UTF-8 names: files differ or are named otherwise"; ls "$work/utf8/sortie ü" | head -3; fail=1
fi
info=$(cd "$work/utf8" && "$@" info 日本.bmp)
case "$info" in
    *"日本.bmp"*) ;;
    *) echo "FAIL: info does not print the UTF-8 name: $info"; fail=1 ;;
esac
[ $fail -eq 0 ] && echo "all cuts match the native build"
exit $fail
