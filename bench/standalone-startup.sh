#!/usr/bin/env bash
# Measures the standalone program's start-up under a private Xvfb (Mesa llvmpipe): the time from
# its start until its window maps and until the window shows its first drawn frame, as an X
# client sees them (tessaly_x11_probe startup). Each round starts the program twice in one fresh
# home folder: the first start finds no settings (and no saved FFT plans), the second finds what
# the first left. Prints one line per start and the medians.
# Usage: bench/standalone-startup.sh [build folder] [rounds]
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

fresh=() second=()
for round in $(seq "$rounds"); do
    export HOME="$work/home$round"
    mkdir -p "$HOME"
    for start in fresh second; do
        "$probe" startup "Korvo Tessaly" 60 >"$work/times" &
        probing=$!
        "$program" ${KORVO_STARTUP_ARGS---test} >/dev/null 2>>"${KORVO_STARTUP_LOG:-/dev/null}" &
        running=$!
        wait "$probing"
        times="$(cat "$work/times")"
        [ -n "$times" ] || times="- -"
        "$probe" close "Korvo Tessaly" >/dev/null 2>&1
        for _ in $(seq 100); do child_running "$running" || break; sleep 0.1; done
        kill "$running" 2>/dev/null
        wait "$running" 2>/dev/null
        echo "round $round, $start start: window mapped after ${times% *} ms, first frame after ${times#* } ms"
        [ "$times" = "- -" ] && continue
        if [ "$start" = fresh ]; then fresh+=("${times#* }"); else second+=("${times#* }"); fi
    done
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median first frame: fresh start $(median "${fresh[@]}") ms, second start $(median "${second[@]}") ms"
