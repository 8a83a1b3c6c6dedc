#!/usr/bin/env bash
# Compares the normal capture type of two builds of the standalone program (this build's and a
# baseline, another build's "Korvo Tessaly" copied aside) on one generated input (seeded noise),
# under a private Xvfb (Mesa llvmpipe):
# - speed: each round runs both programs with the real encoder, the two taking turns at going
#   first so that both see the same load: a capture of the whole input and one of its first
#   0.25 s. Per capture the wall time, the frame count of the video written (ffprobe) and the wall
#   time per frame; per round also the time per frame with start-up and shut-down taken out (the
#   difference of the two captures over the difference of their frame counts). Then the medians
#   and the speedups.
# - the program's own cost: one capture of each into a stand-in "ffmpeg" first on the PATH that
#   keeps the raw RGB24 frames the program writes into the pipe (nothing is encoded); then the real
#   encoder alone, with the program's own arguments, on the program's raw frames: the floor that a
#   capture with video cannot go below.
# - same frames: the raw frames of both, frame by frame (identical count, PSNR), and the decoded
#   frames of both videos of the first round (RGB24 hashes, PSNR).
# Both programs run in one home folder, made by a first capture of the baseline, so that both read
# the same settings and the same saved FFT plans. The load average is printed beside each figure.
# Usage: bench/capture-compare.sh <program> <baseline program> [seconds of audio] [rounds]
#   KORVO_COMPARE_KEEP=<folder>  keeps the videos, raw frames, hashes and logs there
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-}"
baseline="${2:-}"
seconds="${3:-4}"
rounds="${4:-3}"
[ -x "$program" ] && [ -x "$baseline" ] || { echo "usage: $0 <program> <baseline program> [seconds] [rounds]" >&2; exit 2; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed" >&2; exit 1; }

source "$root/plugins/tessaly/tests/TessalyShellTest.sh"
work="$(mktemp -d)"
server=""
cleanup()
{
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    if [ -n "${KORVO_COMPARE_KEEP:-}" ]; then
        mkdir -p "$KORVO_COMPARE_KEEP" && cp -r "$work"/. "$KORVO_COMPARE_KEEP"/
    fi
    rm -rf "$work"
}
trap cleanup EXIT
start_private_display "$work" || { echo "no X server" >&2; exit 1; }
server="$display_server"

export HOME="$work/home"
mkdir -p "$HOME"
for input in in:"$seconds" short:0.25; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "anoisesrc=duration=${input#*:}:sample_rate=44100:amplitude=0.5:seed=1" \
        -ac 2 -c:a pcm_f32le "$work/${input%:*}.wav" || { echo "could not write the input" >&2; exit 1; }
done

# The stand-in encoder: keeps the frames, the program's arguments and the frame size.
mkdir -p "$work/sink"
cat >"$work/sink/ffmpeg" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" > "$KORVO_COMPARE_RAW.args"
while [ $# -gt 1 ]; do
    [ "$1" = "-video_size" ] && echo "$2" > "$KORVO_COMPARE_RAW.size"
    shift
done
exec cat > "$KORVO_COMPARE_RAW"
EOF
chmod +x "$work/sink/ffmpeg"

now() { date +%s%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }
divide() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" 'BEGIN { printf f, (b > 0 ? a / b : 0) }'; }
# children_ms <file>: the processor ms (user and system) of a shell's finished children, from what
# that shell's "times" wrote into <file> (called there, not in a pipe or substitution, whose fork
# would count none).
children_ms() { tail -n 1 "$1" | awk '{ for (i = 1; i <= 2; ++i) { split ($i, t, "m"); sub ("s", "", t[2]); ms += 1000 * (60 * t[1] + t[2]) } printf "%d", ms }'; }
frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

# capture <program> <input> <folder> [PATH]: one normal-type capture into <folder>; prints its wall
# ms and the processor ms of the program and the encoder it waited for (run it in a subshell: the
# processor time is that of the subshell's children).
capture()
{
    local start rc wall
    mkdir -p "$3"
    start="$(now)"
    KORVO_TEMP_RUN="$3" PATH="${4:-$PATH}" "$1" --captureName=compare --normal --inputPath="$2" \
        --outputPath="$3/out.wav" >"$3/log" 2>&1
    rc=$?
    wall=$(( ($(now) - start) / 1000000 ))
    [ $rc -eq 0 ] || { echo "capture by $1 failed ($rc): $(tail -n 3 "$3/log")" >&2; return 1; }
    times >"$3/times"
    echo "$wall $(children_ms "$3/times")"
}

capture "$baseline" "$work/short.wav" "$work/warm" >/dev/null || exit 1

declare -A perFrame processor marginal
for round in $(seq "$rounds"); do
    order=(program baseline)
    [ $((round % 2)) -eq 0 ] && order=(baseline program)
    for label in "${order[@]}"; do
        run="$program"
        [ "$label" = baseline ] && run="$baseline"
        before="$(load)"
        result="$(capture "$run" "$work/in.wav" "$work/$label$round")" || exit 1
        ms="${result% *}" cpu="${result#* }"
        result="$(capture "$run" "$work/short.wav" "$work/$label$round-short")" || exit 1
        shortMs="${result% *}"
        frames="$(frames_of "$work/$label$round/tmp.compare.mkv")"
        shortFrames="$(frames_of "$work/$label$round-short/tmp.compare.mkv")"
        [ "${frames:-0}" -gt "${shortFrames:-0}" ] || { echo "no video frames from $label" >&2; exit 1; }
        perFrame[$label]+=" $(divide "$ms" "$frames")"
        processor[$label]+=" $(divide "$cpu" "$frames")"
        marginal[$label]+=" $(divide $((ms - shortMs)) $((frames - shortFrames)))"
        echo "round $round, $label: $frames frames in $ms ms, $(divide "$ms" "$frames") ms per frame" \
             "($(divide "$cpu" "$frames") ms of processor time);" \
             "$shortFrames frames in $shortMs ms; without start-up $(divide $((ms - shortMs)) $((frames - shortFrames))) ms per frame" \
             "(load $before to $(load))"
    done
done
for figure in perFrame processor marginal; do
    declare -n values="$figure"
    new="$(median ${values[program]})"
    old="$(median ${values[baseline]})"
    case "$figure" in
        perFrame) what="ms per frame" ;;
        processor) what="processor ms per frame (program and encoder)" ;;
        *) what="ms per frame without start-up" ;;
    esac
    echo "median $what: program $new, baseline $old, speedup $(divide "$old" "$new" %.2f)"
    unset -n values
done

# The raw frames each program hands to the encoder.
rawFrames=() rawSize=()
for label in baseline program; do
    run="$program"
    [ "$label" = baseline ] && run="$baseline"
    before="$(load)"
    result="$(KORVO_COMPARE_RAW="$work/$label.rgb" capture "$run" "$work/in.wav" "$work/$label-raw" "$work/sink:$PATH")" || exit 1
    ms="${result% *}" cpu="${result#* }"
    [ -s "$work/$label.rgb.size" ] || { echo "the $label capture did not use the stand-in encoder" >&2; exit 1; }
    size="$(cat "$work/$label.rgb.size")"
    rawFrames+=($(( $(stat -c %s "$work/$label.rgb") / (${size%x*} * ${size#*x} * 3) )))
    rawSize+=("$size")
    echo "without the encoder, $label: ${rawFrames[-1]} frames of $size in $ms ms, $(divide "$ms" "${rawFrames[-1]}") ms per frame" \
         "($(divide "$cpu" "${rawFrames[-1]}") ms of processor time; load $before to $(load))"
done

# The encoder alone, as the program runs it, on the program's frames.
mapfile -t arguments <"$work/program.rgb.args"
before="$(load)"
result="$(start="$(now)"
    ffmpeg "${arguments[@]:0:${#arguments[@]}-1}" "$work/alone.mkv" <"$work/program.rgb" || exit 1
    times >"$work/alone.times"
    echo "$(( ($(now) - start) / 1000000 )) $(children_ms "$work/alone.times")")" \
    || { echo "the encoder failed" >&2; exit 1; }
ms="${result% *}" cpu="${result#* }"
echo "the encoder alone on the program's frames: ${rawFrames[-1]} frames in $ms ms, $(divide "$ms" "${rawFrames[-1]}") ms per frame" \
     "($(divide "$cpu" "${rawFrames[-1]}") ms of processor time; load $before to $(load))"

# compare_hashes <framemd5 a> <framemd5 b>: "<same> of <frames of a>", the frames paired in order.
compare_hashes()
{
    local same
    same="$(paste <(grep -v '^#' "$1" | awk -F', *' '{ print $NF }') <(grep -v '^#' "$2" | awk -F', *' '{ print $NF }') \
        | awk '$1 == $2' | wc -l)"
    echo "$same of $(grep -vc '^#' "$1")"
}
# psnr_of <ffmpeg inputs...>: ffmpeg's PSNR summary of the first input against the second.
psnr_of() { ffmpeg -hide_banner "$@" -lavfi psnr -f null - 2>&1 | grep -o 'PSNR.*'; }

if [ "${rawSize[0]}" != "${rawSize[1]}" ]; then
    echo "raw frames: the sizes differ (baseline ${rawSize[0]}, program ${rawSize[1]})"
else
    raw=(-f rawvideo -pixel_format rgb24 -video_size "${rawSize[0]}")
    for label in baseline program; do
        ffmpeg -hide_banner -loglevel error "${raw[@]}" -i "$work/$label.rgb" -f framemd5 "$work/$label.raw.md5"
    done
    echo "raw frames: baseline ${rawFrames[0]}, program ${rawFrames[1]}; identical" \
         "$(compare_hashes "$work/baseline.raw.md5" "$work/program.raw.md5");" \
         "$(psnr_of "${raw[@]}" -i "$work/program.rgb" "${raw[@]}" -i "$work/baseline.rgb")"
fi

for label in baseline program; do
    ffmpeg -hide_banner -loglevel error -i "$work/${label}1/tmp.compare.mkv" -pix_fmt rgb24 -f framemd5 "$work/$label.video.md5"
done
echo "decoded video frames: baseline $(grep -vc '^#' "$work/baseline.video.md5"), program $(grep -vc '^#' "$work/program.video.md5");" \
     "identical $(compare_hashes "$work/baseline.video.md5" "$work/program.video.md5");" \
     "$(psnr_of -i "$work/program1/tmp.compare.mkv" -i "$work/baseline1/tmp.compare.mkv")"
