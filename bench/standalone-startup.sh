#!/usr/bin/env bash
# Measures the standalone program's start-up under a private Xvfb (Mesa llvmpipe): the time from
# its start until its window maps and until the window shows its first drawn frame, as an X
# client sees them (tessaly_x11_probe startup). Each round starts the program twice in one fresh
# home folder: the first start finds no settings (and no saved FFT plans), the second finds what
# the first left. Prints one line per start and the medians.
# With a baseline program (another build's "Korvo Tessaly", copied aside), each round starts it
# too, in a home of its own, the two taking turns at going first, so that both see the same
# load; the medians of both are printed side by side.
# Usage: bench/standalone-startup.sh [build folder] [rounds] [baseline program]
#   KORVO_STARTUP_ARGS  the program's arguments (default "--test": no audio device is opened)
#   KORVO_STARTUP_LOG   a file that collects the program's standard error
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-5}"
program="$build/plugins/tessaly/KorvoTessaly_artefacts/RelWithDebInfo/Standalone/Korvo Tessaly"
[ -x "$program" ] || program="$(find "$build/plugins/tessaly" -type f -path '*Standalone*' -name 'Korvo Tessaly' | head -n 1)"
probe="$build/plugins/tessaly/tessaly_x11_probe"
[ -x "$program" ] && [ -x "$probe" ] || { echo "build KorvoTessaly_Standalone and tessaly_x11_probe first" >&2; exit 1; }
baseline="${3:-}"
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no baseline program $baseline" >&2; exit 1; }

source "$root/plugins/tessaly/tests/TessalyShellTest.sh"
work="$(mktemp -d)"
server=""
cleanup()
{
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
start_private_display "$work" || { echo "no X server" >&2; exit 1; }
server="$display_server"

fresh=() second=() baseFresh=() baseSecond=()
# startTwice <label> <program> <home>: a fresh and a second start; appends to <label>'s lists.
startTwice()
{
    local label="$1" run="$2" start times running probing
    export HOME="$3"
    mkdir -p "$HOME"
    for start in fresh second; do
        "$probe" startup "Korvo Tessaly" 60 >"$work/times" &
        probing=$!
        "$run" ${KORVO_STARTUP_ARGS---test} >/dev/null 2>>"${KORVO_STARTUP_LOG:-/dev/null}" &
        running=$!
        wait "$probing"
        times="$(cat "$work/times")"
        [ -n "$times" ] || times="- -"
        "$probe" close "Korvo Tessaly" >/dev/null 2>&1
        for _ in $(seq 100); do child_running "$running" || break; sleep 0.1; done
        kill "$running" 2>/dev/null
        wait "$running" 2>/dev/null
        echo "round $round, $label, $start start: window mapped after ${times% *} ms, first frame after ${times#* } ms"
        [ "$times" = "- -" ] && continue
        case "$label-$start" in
            program-fresh) fresh+=("${times#* }") ;;
            program-second) second+=("${times#* }") ;;
            baseline-fresh) baseFresh+=("${times#* }") ;;
            *) baseSecond+=("${times#* }") ;;
        esac
    done
}

for round in $(seq "$rounds"); do
    if [ -z "$baseline" ]; then
        startTwice program "$program" "$work/home$round"
    elif [ $((round % 2)) -eq 1 ]; then
        startTwice baseline "$baseline" "$work/base$round"
        startTwice program "$program" "$work/home$round"
    else
        startTwice program "$program" "$work/home$round"
        startTwice baseline "$baseline" "$work/base$round"
    fi
done

median() { [ $# -gt 0 ] || { echo "-"; return; }; printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median first frame: fresh start $(median "${fresh[@]}") ms, second start $(median "${second[@]}") ms"
[ -z "$baseline" ] || echo "baseline median first frame: fresh start $(median "${baseFresh[@]}") ms, second start $(median "${baseSecond[@]}") ms"
