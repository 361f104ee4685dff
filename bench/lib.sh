# The measuring kit every benchmark uses: sourced by bench/run and by each
# plugged-in bench/*/measure-* script, so that every figure is taken the
# same way:
#
#   . "$(dirname "$0")/../lib.sh"     (from bench/FOLDER/measure-NAME)
#
# A ratio is never the best run of one side against the best run of the
# other. The two sides run in alternation, round by round (side, floor;
# then floor, side; ...), each run preceded by the same untimed
# preparation (fresh output folders, made the same way for both sides,
# then sync so no run pays for the previous run's write-back), and the
# figure is the median of the per-round ratios, printed with their min and
# max. Disk caches, CPU frequency and neighbours on a shared machine drift
# over a minute; alternation spreads the drift over both sides and the
# median drops the odd round.
#
# Environment (exported, so measures see them):
#   BENCH_BUILD   Release build tree (default build-bench beside the sources)
#   BENCH_WORK    inputs and outputs (default BENCH_BUILD/work): one disk
#                 for both sides of every ratio
#   BENCH_RUNS    rounds per measure (default 5; odd gives a true median)
#
# Functions:
#   bench_say TEXT...                 progress on stderr
#   bench_need_package FILE PKG       installs PKG when FILE is missing (root)
#   bench_build TARGET...             builds targets in BENCH_BUILD
#   bench_input W H BITS [rle8|rle8-dense]  path of a generated picture,
#                                     made once (makebmp; makerle8 for RLE8,
#                                     BITS 8: about 1/6 of the pixel bytes,
#                                     dense about 1/2)
#   bench_offscreen                   Qt offscreen, for the window's measures
#   bench_fresh_dir DIR...            removes and recreates DIR (never timed)
#   bench_timed CMD...                runs CMD, prints its wall seconds
#   bench_self_timed CMD...           runs CMD, prints the N of its "seconds N"
#   bench_alternate SIDE FLOOR [PREP] alternated rounds of two functions that
#                                     each print seconds; PREP side|floor runs
#                                     before each run, untimed. Sets
#                                     BENCH_RATIOS, BENCH_MEDIAN, BENCH_MIN,
#                                     BENCH_MAX, BENCH_SIDE_MEDIAN,
#                                     BENCH_FLOOR_MEDIAN
#   bench_set_ratios R...             the same results from ratios a measure
#                                     took itself (in-process rounds)
#   bench_stats N...                  "median min max" of numbers
#   bench_verdict VALUE GOAL          ok | MISSED (VALUE at most GOAL)
#   bench_line NAME GOAL DETAIL       the standard line from the results:
#     NAME: MEDIAN (median of N alternated rounds, min A, max B; goal at
#     most GOAL: ok|MISSED; DETAIL)   ("N rounds" after bench_set_ratios,
#     "one BENCH_KIND" for a single value, e.g. a count)
#   GOAL "-" prints "no goal" instead of a verdict.

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BENCH_BUILD=${BENCH_BUILD:-$BENCH_ROOT/build-bench}
export BENCH_WORK=${BENCH_WORK:-$BENCH_BUILD/work}
export BENCH_RUNS=${BENCH_RUNS:-5}
BENCH_HELPERS=$BENCH_BUILD/bench

bench_say() { echo "bench: $*" >&2; }

bench_need_package() {  # FILE PACKAGE
    [ -x "$1" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        bench_say "installing $2"
        apt-get install -y -q "$2" >/dev/null
    else
        bench_say "$1 is missing; install it with: sudo apt-get install $2"
        return 1
    fi
}

# Configures the Release tree when it is missing (with the GUI, which the
# plugged-in window measures need) and builds the given targets.
bench_build() {
    local log
    log=$(mktemp)
    # (Re)configured when missing, or when an earlier tree left the GUI out.
    if [ ! -f "$BENCH_BUILD/build.ninja" ] ||
        { [ "${BENCH_GUI:-ON}" = ON ] && grep -q '^MORSELA_GUI:BOOL=OFF' "$BENCH_BUILD/CMakeCache.txt" 2>/dev/null; }; then
        cmake -S "$BENCH_ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DMORSELA_GUI="${BENCH_GUI:-ON}" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; return 1; }
    fi
    # A shared machine: MORSELA_JOBS compile jobs (4), as tools/test.
    cmake --build "$BENCH_BUILD" -j "${MORSELA_JOBS:-4}" --target "$@" >"$log" 2>&1 ||
        { cat "$log" >&2; rm -f "$log"; return 1; }
    rm -f "$log"
}

bench_input() {  # W H BITS [rle8 | rle8-dense]
    local f=$BENCH_WORK/in-$1x$2-$3.bmp
    case ${4:-} in
    rle8) f=$BENCH_WORK/in-$1x$2-rle8.bmp ;;
    rle8-dense) f=$BENCH_WORK/in-$1x$2-rle8-dense.bmp ;;
    esac
    mkdir -p "$BENCH_WORK"
    if [ ! -s "$f" ]; then  # under its name only when whole
        case ${4:-} in
        rle8) "$BENCH_HELPERS/makerle8" "$f.part" "$1" "$2" >&2 || return 1 ;;
        rle8-dense) "$BENCH_HELPERS/makerle8" "$f.part" "$1" "$2" 2 >&2 || return 1 ;;
        *) "$BENCH_HELPERS/makebmp" "$f.part" "$1" "$2" "$3" >&2 || return 1 ;;
        esac
        mv "$f.part" "$f"
    fi
    echo "$f"
}

# For the window's measures: Qt offscreen, with a runtime folder of its own
# when the session has none (Qt asks for one and warns on every start).
bench_offscreen() {
    export QT_QPA_PLATFORM=offscreen
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR=$BENCH_WORK/runtime
        mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    fi
}

bench_fresh_dir() {
    local d
    for d in "$@"; do
        rm -rf "$d"
        mkdir -p "$d"
    done
}

bench_now() { echo "${EPOCHREALTIME/,/.}"; }

bench_timed() {
    local t0 t1
    t0=$(bench_now)
    "$@" >/dev/null || return 1
    t1=$(bench_now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

bench_self_timed() {
    local out
    out=$("$@") || return 1
    echo "$out" | awk '{ for (i = 1; i < NF; ++i) if ($i == "seconds") { print $(i + 1); exit } }'
}

bench_stats() {
    printf '%s\n' "$@" | sort -g | awk '
        { v[NR] = $1 }
        END {
            if (NR == 0) exit 1
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.6f %.6f %.6f\n", m, v[1], v[NR]
        }'
}

bench_set_ratios() {
    local s
    BENCH_RATIOS=("$@")
    BENCH_KIND=rounds
    s=$(bench_stats "$@") || return 1
    read -r BENCH_MEDIAN BENCH_MIN BENCH_MAX <<<"$s"
}

bench_alternate() {  # SIDE FLOOR [PREP]
    local side=$1 floor=$2 prep=${3:-} round who t ts tf
    local -a sides=() floors=() ratios=()
    for round in $(seq "$BENCH_RUNS"); do
        local order=("$side" "$floor")
        [ $((round % 2)) = 0 ] && order=("$floor" "$side")
        for who in "${order[@]}"; do
            if [ -n "$prep" ]; then
                if [ "$who" = "$side" ]; then "$prep" side; else "$prep" floor; fi
            fi
            sync
            t=$("$who") || { bench_say "$who failed"; return 1; }
            if [ "$who" = "$side" ]; then ts=$t; else tf=$t; fi
        done
        sides+=("$ts")
        floors+=("$tf")
        ratios+=("$(awk -v a="$ts" -v b="$tf" 'BEGIN { printf "%.6f", a / b }')")
    done
    bench_set_ratios "${ratios[@]}" || return 1
    BENCH_KIND="alternated rounds"
    read -r BENCH_SIDE_MEDIAN _ _ <<<"$(bench_stats "${sides[@]}")"
    read -r BENCH_FLOOR_MEDIAN _ _ <<<"$(bench_stats "${floors[@]}")"
}

bench_verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "ok" : "MISSED") }'; }

bench_fmt() { awk -v v="$1" 'BEGIN { printf "%.2f", v }'; }

bench_line() {  # NAME GOAL DETAIL
    local goal
    if [ "$2" = "-" ]; then
        goal="no goal"
    else
        goal="goal at most $2: $(bench_verdict "$(bench_fmt "$BENCH_MEDIAN")" "$2")"
    fi
    if [ ${#BENCH_RATIOS[@]} = 1 ]; then
        echo "$1: $(bench_fmt "$BENCH_MEDIAN") (one $BENCH_KIND; $goal; $3)"
    else
        echo "$1: $(bench_fmt "$BENCH_MEDIAN") (median of ${#BENCH_RATIOS[@]} $BENCH_KIND, min $(bench_fmt "$BENCH_MIN"), max $(bench_fmt "$BENCH_MAX"); $goal; $3)"
    fi
}
