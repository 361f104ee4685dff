#!/usr/bin/env bash
# The grid's repaint measure, as a function bench/run (or anything else)
# can source and call:
#
#   . bench/gui/run_grid.sh && measure_grid
#
# Builds gridrepaint in BENCH_BUILD (a Release tree with the GUI; default
# build-bench beside the sources) and prints its line,
#   grid repaint: X.XX x blit of the 8-bit picture (goal at most 3: ok; ...);
#   Y.YY x blit of a 32-bit picture (no goal; ...)
# the goal measured against a blit of the source picture itself at the
# view's size, with the times behind it on stderr. Best of BENCH_RUNS
# (default 3). Offscreen: no display is needed.

measure_grid() {
    local root build
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    build=${BENCH_BUILD:-$root/build-bench}
    local log
    log=$(mktemp)
    if [ ! -f "$build/build.ninja" ] || ! grep -q '^MORSELA_GUI:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORSELA_GUI=ON >"$log" 2>&1 ||
            { cat "$log" >&2; rm -f "$log"; return 1; }
    fi
    cmake --build "$build" --target gridrepaint >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; return 1; }
    rm -f "$log"
    QT_QPA_PLATFORM=offscreen "$build/bench/gui/gridrepaint" "${BENCH_RUNS:-3}"
}

# Run directly: just the measure.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    measure_grid
fi
