#!/usr/bin/env bash
# morsela-cut of a cross build against the native one: every good file of
# the shared bitmap suite cut into the same bytes, a second run into the
# same folder replacing its own files, every shared PNG picture cut alike
# or refused alike, and (Windows) a UTF-8 file name and prefix kept as
# they are. The native tool's files are the reference, so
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

# Every shared PNG picture: good ones cut into the same bytes (odd cell
# widths for the packed depths), damaged ones refused with the same status
# and message; the basic pictures, one of each colour type and depth, also
# as BMP cells, or refused alike where BMP cannot hold them. Both tools
# read the pictures by the same relative name, so messages name them alike.
# One emulated start a cut is what this costs: no cut is repeated.
pngs=$testdata/png
if [ "${MORSELA_PNG:-1}" = 0 ]; then
    echo "this build has no PNG support: PNG cuts not compared"
elif [ -d "$pngs" ]; then
    count=0 files=0
    while IFS= read -r rel; do
        files=$((files + 1))
        cuts=("--grid 3x2")
        case $rel in pngsuite/basn*) cuts+=("--cell 16x16 --format bmp") ;; esac
        for cut in "${cuts[@]}"; do
            tag=png-${rel//\//-}-${cut// /}
            mkdir -p "$work/native/$tag" "$work/cross/$tag"
            want=0 got=0
            (cd "$pngs" && "$native" batch "$rel" $cut --prefix t --out "$work/native/$tag" -q) 2>"$work/native.err" || want=$?
            (cd "$pngs" && "$@" batch "$rel" $cut --prefix t --out "$prefix$work/cross/$tag" -q) 2>"$work/cross.err" || got=$?
            if [ "$got" != "$want" ]; then
                echo "FAIL: $tag: exit $got, the native build's $want;" \
                     "$(ls "$work/cross/$tag" | wc -l) files written, the native build's $(ls "$work/native/$tag" | wc -l);" \
                     "$(wc -c <"$work/cross.err") bytes of messages:"
                cat "$work/cross.err"; fail=1
            elif ! cmp -s "$work/native.err" "$work/cross.err"; then
                echo "FAIL: $tag: the messages differ"; diff "$work/native.err" "$work/cross.err" | head -4; fail=1
            elif ! diff -r "$work/native/$tag" "$work/cross/$tag" >/dev/null; then
                echo "FAIL: $tag: cells differ from the native build's"; diff -r "$work/native/$tag" "$work/cross/$tag" | head -5
                fail=1
            fi
            count=$((count + 1))
        done
    done < <(cd "$pngs" && find . -name '*.png' | sed 's|^\./||' | sort)
    echo "$count cuts of $files PNG files compared"
else
    echo "no shared PNG pictures at $pngs: PNG cuts not compared"
fi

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
