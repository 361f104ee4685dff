#!/usr/bin/env bash
# Installs the build into a staging prefix as a package would, and checks
# what a desktop and a user get: the programs run from there, the menu
# entry and the AppStream metadata pass their validators, the icons have
# their sizes, the man pages render without a warning, the completion
# completes; then CPack's .deb and .tar.gz hold the same files.
#
# Usage: install_test.sh BUILD_DIR     (exit 77: a validator is missing)
set -euo pipefail
build=$(cd "$1" && pwd)
id=org.example.morsela

missing=()
for tool in desktop-file-validate appstreamcli man dpkg-deb dpkg-shlibdeps cpack; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: not installed: ${missing[*]} (tools/deps.sh lists their packages)"
    exit 77
fi

work=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$work/stage/usr

expected=(
    bin/morsela bin/morsela-cut
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml
    share/man/man1/morsela.1 share/man/man1/morsela-cut.1
    share/bash-completion/completions/morsela-cut
    share/doc/morsela/LICENSE share/doc/morsela/CHANGELOG.md share/doc/morsela/README.md
)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/morsela.png"); done
for f in "${expected[@]}"; do
    [ -f "$usr/$f" ] || fail "not installed: $f"
done

# The installed tool works where it lies.
"$usr/bin/morsela-cut" --version | grep -q '^morsela-cut ' || fail "installed morsela-cut --version"

# Validators: any word from them is a fault, warnings included.
desk=$usr/share/applications/$id.desktop
out=$(desktop-file-validate "$desk" 2>&1) || fail "desktop-file-validate exit status"
[ -z "$out" ] || fail "desktop-file-validate: $out"
# The program takes no file arguments, so its Exec line offers none.
grep -q '^Exec=morsela$' "$desk" || fail "Exec line: $(grep '^Exec=' "$desk")"
grep -q '^Icon=morsela$' "$desk" || fail "Icon line"
meta=$usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net --pedantic "$meta" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "metainfo launchable"
[ "$(grep -c '<caption>' "$meta")" = "$(grep -c '<screenshot[ >]' "$meta")" ] || fail "a screenshot without a caption"

# A PNG's width and height are bytes 16 to 23, big-endian.
for s in "${sizes[@]}"; do
    f=$usr/share/icons/hicolor/${s}x${s}/apps/morsela.png
    [ -f "$f" ] || continue
    read -r w h < <(od -An -tu1 -j16 -N8 "$f" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$w x $h" = "$s x $s" ] || fail "icon ${s}x${s} is $w x $h"
done

for page in morsela morsela-cut; do
    f=$usr/share/man/man1/$page.1
    warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >"$work/$page.txt") || fail "man -l $page"
    [ -z "$warn" ] || fail "man -l $page warns: $warn"
    grep -q '^NAME' "$work/$page.txt" || fail "man -l $page: no NAME section"
    grep -Eq "^ +$page +- +[a-z]" "$work/$page.txt" || fail "man -l $page: NAME line"
done

# The completion, through bash-completion's own helpers where they are.
comp=$usr/share/bash-completion/completions/morsela-cut
bash -n "$comp" || fail "completion does not parse"
helpers=/usr/share/bash-completion/bash_completion
if [ -f "$helpers" ]; then
    complete_line() {
        bash -c 'source "$1"; source "$2"; shift 2
                 COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                 _morsela_cut morsela-cut "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
                 printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$helpers" "$comp" "$@"
    }
    # Each case: the words typed, then what it must complete to.
    while IFS='|' read -r words want; do
        read -ra typed <<<"$words"
        [ "${words: -1}" = " " ] && typed+=("")
        got=$(complete_line "${typed[@]}")
        [ "$got" = "$want" ] || fail "completion of '$words': '$got', want '$want'"
    done <<'CASES'
morsela-cut ba|batch 
morsela-cut batch s.png --na|--names 
morsela-cut batch s.png --names |decimal hex rowcol 
morsela-cut batch s.png --partial k|keep 
morsela-cut info s.png --j|--json 
morsela-cut select s.png --ou|--output 
morsela-cut batch s.png --export godot-t|godot-tileset= 
morsela-cut batch s.png --tags |none rows 
CASES
else
    echo "note: bash-completion not installed; the completion was only parsed"
fi

# The packages: CPack installs the same rules into its own staging folder.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1) ||
    { fail "cpack: $(tail -20 "$work/cpack.log")"; }
deb=$(find "$work/packages" -maxdepth 1 -name '*.deb' | head -n 1)
tgz=$(find "$work/packages" -maxdepth 1 -name '*.tar.gz' | head -n 1)
if [ -z "$deb" ]; then
    fail "no .deb made"
else
    dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/deb.list"
    for f in "${expected[@]}"; do
        grep -qx "./usr/$f" "$work/deb.list" || fail "the .deb lacks /usr/$f"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = morsela ] || fail "package name"
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks Qt: $depends"
fi
if [ -z "$tgz" ]; then
    fail "no .tar.gz made"
else
    tar -tzf "$tgz" >"$work/tgz.list"
    grep -q '/bin/morsela-cut$' "$work/tgz.list" || fail "the .tar.gz lacks bin/morsela-cut"
fi

if [ $failures -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "installed, validated and packaged: ${#expected[@]} files"
