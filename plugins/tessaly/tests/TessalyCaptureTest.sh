#!/usr/bin/env bash
# Shell-level tests of capture runs of the built standalone program: the processed audio, the
# automation, the refusals and failures, and the videos through ffmpeg (checked with ffprobe).
# Usage: TessalyCaptureTest.sh <case> <program> <audio probe>
# Each case works in a fresh temporary folder with HOME inside it, and runs in an X server of its
# own (the capture's window and OpenGL frame need one).
set -uo pipefail

case_name="$1"
program="$2"
probe="$3"

work="$(mktemp -d)"
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME KORVO_TEMP_RUN
cd "$work"

source "$(dirname "${BASH_SOURCE[0]}")/TessalyShellTest.sh"

display_server=""
cleanup()
{
    if [ -n "$display_server" ] && child_running "$display_server"; then
        kill "$display_server" 2>/dev/null
        wait "$display_server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work" || { echo "FAILED: no private X server" >&2; exit 1; }

expect_info()
{
    local info
    info="$("$probe" info "$1")"
    [ "$info" = "$2" ] || fail "$1: $info, expected $2"
}

# The largest sample difference of two files must not pass a bound.
expect_same()
{
    local difference
    difference="$("$probe" maxdiff "$1" "$2")" || { fail "$1 and $2 cannot be compared: $difference"; return; }
    awk -v d="$difference" -v bound="${3:-1e-6}" 'BEGIN { exit !(d <= bound) }' || fail "$1 differs from $2 by $difference"
}

# Channel 0's sample at a time must lie within a tolerance of a value.
expect_at()
{
    local value
    value="$("$probe" at "$1" "$2")" || { fail "$1 has no sample at $2 s"; return; }
    awk -v v="$value" -v want="$3" -v tolerance="$4" 'BEGIN { d = v - want; if (d < 0) d = -d; exit !(d <= tolerance) }' \
        || fail "$1 at $2 s: $value, expected $3 within $4"
}

# Runs the program in the background as run does (rc, out, err), following its peak resident
# memory (VmHWM) into peak_mb; it is killed once it passes max_mb megabytes or lasts longer than
# seconds. run_bounded <seconds> <max_mb> <arguments...>
run_bounded()
{
    local seconds="$1" max_kb=$(($2 * 1024)) pid hwm deadline
    shift 2
    "$program" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    deadline=$((SECONDS + seconds))
    peak_mb=0
    while child_running "$pid"; do
        hwm="$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)"
        [ -n "$hwm" ] && [ "$((hwm / 1024))" -gt "$peak_mb" ] && peak_mb=$((hwm / 1024))
        if [ "${hwm:-0}" -gt "$max_kb" ] || [ "$SECONDS" -ge "$deadline" ]; then
            kill -KILL "$pid" 2>/dev/null
            break
        fi
        sleep 0.02
    done
    wait "$pid"
    rc=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}

# Writes a 10 s tone (1 kHz, stereo, 44.1 kHz) with ffmpeg's encoder codec into file.
encode_tone()
{
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=1000:duration=10:sample_rate=44100" \
        -ac 2 -c:a "$2" "$1"
}

frames_of()
{
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

case "$case_name" in
novideo-noise)
    # 10 s of stereo noise at 44.1 kHz: exactly as many frames, equal to the input (the
    # processor's delay removed).
    "$probe" noise noise.wav 441000 44100 2 1
    run --capture --novideo --inputPath=noise.wav --outputPath=out.wav
    expect_rc 0 "capture without video"
    expect_info out.wav "channels=2 rate=44100 frames=441000 bits=32 float=1"
    expect_same noise.wav out.wav
    [ -z "$err" ] || fail "a capture that went well wrote to standard error: $err"
    ;;

short)
    "$probe" noise short.wav 1000 44100 2 2
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav
    expect_rc 0 "capture of 1000 samples"
    expect_info out.wav "channels=2 rate=44100 frames=1000 bits=32 float=1"
    expect_same short.wav out.wav
    ;;

automation)
    # A constant 0.5 with the input gain moving from 0 to -6.0206 dB (half) between 1 and 3 s:
    # half-way in dB at 2 s. The gain changes at block starts, so mid-move values lie within
    # one block of their time.
    "$probe" dc half.wav 220500 44100 2 0.5
    run --capture --novideo --inputPath=half.wav --outputPath=out.wav --inputGainV2=-6.0206,1,3
    expect_rc 0 "capture with automation"
    expect_at out.wav 0.5 0.5 1e-6
    expect_at out.wav 0.99 0.5 1e-6
    expect_at out.wav 2.0 0.35355 0.01
    expect_at out.wav 3.5 0.25 1e-4
    expect_at out.wav 4.9 0.25 1e-4
    ;;

terminate)
    # The gain halves at 6 s, but the capture stops at 5 s: the rest is the input as it was.
    "$probe" noise noise.wav 441000 44100 2 3
    run --capture --novideo --inputPath=noise.wav --outputPath=stopped.wav --inputGainV2=-6.0206,6 --terminate=1,5
    expect_rc 0 "terminated capture"
    expect_info stopped.wav "channels=2 rate=44100 frames=441000 bits=32 float=1"
    expect_same noise.wav stopped.wav
    # Without the stop the gain does change.
    run --capture --novideo --inputPath=noise.wav --outputPath=full.wav --inputGainV2=-6.0206,6
    expect_rc 0 "capture without the stop"
    input="$("$probe" at noise.wav 7)"
    expect_at full.wav 7 "$(awk -v v="$input" 'BEGIN { print v / 2 }')" 1e-4
    ;;

view)
    # A page's view and the preset browser's are shown; a view this product has no page for is
    # refused with its name, the audio still written.
    "$probe" noise short.wav 44100 44100 2 4
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav "--captureView=visualization,0.5"
    expect_rc 0 "a page's view"
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav "--captureView=presets,0.5"
    expect_rc 0 "the preset browser's view"
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav "--captureView=loudness,0.5"
    expect_rc 1 "an unavailable view"
    expect_err_line "Capture view is unavailable: loudness"
    expect_info out.wav "channels=2 rate=44100 frames=44100 bits=32 float=1"
    expect_same short.wav out.wav
    # A view that names nothing is refused before anything is written.
    echo "an earlier capture" >out.wav
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav "--captureView='nowhere',0.5"
    expect_rc 1 "an unknown view"
    expect_err_line "Unknown capture view: nowhere"
    [ "$(cat out.wav)" = "an earlier capture" ] || fail "a capture with an unknown view replaced the earlier output"
    ;;

export)
    # An export without a target fails at once instead of asking: nobody watches a capture.
    "$probe" noise short.wav 22050 44100 2 15
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav --load=1,0.1 --export=1,0.2
    expect_rc 1 "an export without a target"
    grep -qF "The capture could not export the audio file" "$work/err" || fail "no reason for the failed export: $err"
    expect_info out.wav "channels=2 rate=44100 frames=22050 bits=32 float=1"
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav --load=1,0.1 --export=1,0.2 --exportPath=exported.wav
    expect_rc 0 "an export of the loaded file"
    [ -f exported.wav ] || fail "the loaded file was not exported"
    ;;

preset)
    "$probe" noise short.wav 4410 44100 2 5
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav "--capturePreset=No such preset"
    expect_rc 1 "a preset that does not exist"
    expect_err_line "Capture preset not found: No such preset"
    [ ! -e out.wav ] || fail "a refused capture wrote its output"
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav "--capturePreset=Live Monitoring - Deep Range"
    expect_rc 0 "a factory preset"
    expect_same short.wav out.wav
    ;;

bad-names)
    # Names and folders that could lead elsewhere are refused before anything is written.
    "$probe" noise short.wav 4410 44100 2 6
    mkdir -p inside/videos
    touch "$work/err"
    before="$(ls -A "$work" | sort)"
    for name in "../x" 'a"b' "/abs" "a b" "\$(touch pwned)"; do
        rc="$(cd inside && "$program" --captureName="$name" --720p "--inputPath=$work/short.wav" --outputPath=out.wav >/dev/null 2>"$work/err"; echo $?)"
        err="$(cat "$work/err")"
        expect_rc 1 "the capture name '$name'"
        grep -qF -- "The capture name may hold only letters, digits" "$work/err" || fail "no reason for the name '$name': $err"
    done
    for folder in "relative/videos" "$work/missing" "$work/short.wav"; do
        rc="$(cd inside && KORVO_TEMP_RUN="$folder" "$program" --captureName=ok --720p "--inputPath=$work/short.wav" --outputPath=out.wav >/dev/null 2>"$work/err"; echo $?)"
        err="$(cat "$work/err")"
        expect_rc 1 "the capture folder '$folder'"
        expect_err_line "KORVO_TEMP_RUN must name an existing absolute folder: $folder"
    done
    left="$(cd inside && find . -mindepth 1 | sort | tr '\n' ' ')"
    [ "$left" = "./videos " ] || fail "refused captures left files behind: $left"
    [ ! -e "$work/pwned" ] && [ ! -e "$work/inside/pwned" ] || fail "a capture name ran as a command"
    [ "$(ls -A "$work" | sort)" = "$before" ] || fail "a refused capture wrote beside its folder: $(ls -A "$work" | tr '\n' ' ')"
    ;;

output-refused)
    "$probe" noise short.wav 4410 44100 2 7
    mkdir folder
    echo "an earlier capture" >earlier.wav
    run --capture --novideo --inputPath=short.wav --outputPath=
    expect_rc 1 "an empty output path"
    expect_err_line "Missing value for --outputPath."
    run --capture --novideo --inputPath=short.wav --outputPath=folder
    expect_rc 1 "a folder as output"
    expect_err_line "The capture output path is a folder: folder"
    run --capture --novideo --inputPath=missing.wav --outputPath=earlier.wav
    expect_rc 1 "a missing input"
    expect_err_line "The capture cannot read missing.wav: Error: File not found: $work/missing.wav"
    # A file nobody may read, root included: the system's reason.
    run --capture --novideo --inputPath=/proc/sys/vm/drop_caches --outputPath=earlier.wav
    expect_rc 1 "an unreadable input"
    expect_err_line "The capture cannot read /proc/sys/vm/drop_caches: Error: The file cannot be opened: /proc/sys/vm/drop_caches (Permission denied)"
    [ "$(cat earlier.wav)" = "an earlier capture" ] || fail "a failed capture replaced the earlier output"
    [ -z "$(ls -A folder)" ] || fail "a refused capture wrote into the folder"
    [ "$(ls -A | sort | tr '\n' ' ')" = "earlier.wav err folder home out short.wav xvfb.log " ] \
        || fail "files left behind: $(ls -A | tr '\n' ' ')"

    # An output that is an input file, by any path or link, would overwrite it: refused.
    cp short.wav short.before
    ln -s short.wav link.wav
    ln short.wav hard.wav
    ln -s "$work" folder/here
    while IFS='|' read -r input output sidechain; do
        run --capture --novideo --inputPath="$input" --outputPath="$output" ${sidechain:+--sidechainPath="$sidechain"}
        expect_rc 1 "output $output over input $input"
        if [ -n "$sidechain" ]; then named="--sidechainPath ($sidechain)"; else named="--inputPath ($input)"; fi
        expect_err_line "The capture output path $output is the file of $named: the capture would overwrite its input, so it does not run."
        cmp -s short.wav short.before || fail "the capture to $output changed its input"
    done <<EOF_CASES
short.wav|short.wav|
short.wav|$work/short.wav|
$work/short.wav|./folder/../short.wav|
short.wav|link.wav|
link.wav|short.wav|
short.wav|hard.wav|
short.wav|folder/here/short.wav|
earlier.wav|short.wav|short.wav
EOF_CASES
    [ -L link.wav ] || fail "the link was replaced"
    ;;

refused-arguments)
    # A number an option does not take, or an argument that is no option of the run, of its
    # automation or of the program, ends the run at once with a line that names it, before
    # anything is written; what the options take runs.
    "$probe" noise short.wav 4410 44100 2 16
    while IFS='|' read -r argument code line; do
        rm -f out.wav
        run --capture --novideo --inputPath=short.wav --outputPath=out.wav "$argument"
        expect_rc "$code" "$argument"
        if [ -n "$line" ]; then
            expect_err_line "$line"
            [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$argument: more than the one line: $err"
            [ ! -e out.wav ] || fail "the refused $argument let the capture write its output"
        else
            [ -z "$err" ] || fail "$argument wrote to standard error: $err"
            expect_info out.wav "channels=2 rate=44100 frames=4410 bits=32 float=1"
        fi
    done <<'EOF_CASES'
--sampleRate=-48000|1|Invalid value for --sampleRate: -48000 (a number from 8000 to 768000)
--length=1e300|1|Unknown option: --length=1e300 (--help lists the options)
--fftWindowSize=-5|1|Invalid value for --fftWindowSize: -5 (a whole number from 0 to 9)
--historyLengthSecs=1e300|1|Invalid value for --historyLengthSecs: 1e300 (a number from 0.01 to 10)
--inputGainV2=-6,1:30|1|Invalid start time for --inputGainV2: 1:30 (seconds from 0 on, or h:m:s)
--inputGainV2=-6,2,1|1|Invalid end time for --inputGainV2: 1 (not before the start time 2)
--backgroundFrameCount=-1|1|Invalid value for --backgroundFrameCount: -1 (a whole number from 0 to 2147483647)
--gainReduction=1|1|Not automatable in this program: --gainReduction=1 (the parameter has no host parameter here)
--sidechain=1|1|Not automatable in this program: --sidechain=1 (the parameter has no host parameter here)
--captureView=bogus|1|Unknown capture view: bogus
--captureView=spectrun,3|1|Unknown capture view: spectrun
--sampleRate|1|Unknown option: --sampleRate (--help lists the options)
stray|1|Unexpected argument: stray (--help lists the options)
--sampleRate=48000,0.01|0|
--fftWindowSize=3|0|
--inputGainV2=-6,0:0:0.01,0:0:0.05|0|
--test|0|
EOF_CASES
    ;;

bounds)
    # Each registered parameter's range as the parameter traits print it (a float's bounds in
    # full, 0.1 as 0.1000000014901161), and as one types it, takes both its ends.
    "$probe" noise short.wav 4410 44100 2 19
    run --dump-param-traits --dump-param-traits-path=traits.json
    expect_rc 0 "the parameter traits"
    ranges="$(grep -o '"id": "[^"]*"\|"parameterMin": [^,]*\|"parameterMax": [^,]*' traits.json \
        | awk -F': ' '/"id"/ { gsub(/"/, "", $2); id = $2; next } /parameterMin/ { min = $2; next }
                      /parameterMax/ { print id, min, $2 }')"
    [ "$(wc -l <<<"$ranges")" -eq 52 ] || fail "the traits print $(wc -l <<<"$ranges") ranges, not the 37 floats' and 15 ints'"
    for bound in min max min-typed max-typed; do
        arguments=()
        while read -r id min max; do
            value="$min"
            [[ "$bound" == max* ]] && value="$max"
            # As typed: the shortest decimal of the float (0.1, 40).
            [[ "$bound" == *-typed ]] && value="$(printf '%.7g' "$value")"
            arguments+=("--$id=$value")
        done <<<"$ranges"
        run --capture --novideo --inputPath=short.wav --outputPath=out.wav "${arguments[@]}"
        expect_rc 0 "every parameter at its $bound"
        [ -z "$err" ] || fail "every parameter at its $bound: $err"
    done
    ;;

special-outputs)
    # A FIFO named as the output gets the whole WAV file and stays; a device that refuses the
    # bytes fails the run with its reason.
    "$probe" noise short.wav 4410 44100 2 14
    full_device "$work"
    start_fifo_reader pipe got.wav
    run --capture --novideo --inputPath=short.wav --outputPath=pipe
    expect_rc 0 "a FIFO as the output"
    wait "$reader"
    [ -p pipe ] || fail "the capture replaced the FIFO"
    expect_same short.wav got.wav
    run --capture --novideo --inputPath=short.wav --outputPath="$full"
    expect_rc 1 "a full device as the output"
    expect_err_line "The capture output file cannot be written: $full (No space left on device)"
    [ -c "$full" ] || fail "the capture replaced the full device"
    # A full disk (a file size limit stands in for it, its signal ignored): the system's reason,
    # and nothing left of the output.
    echo "an earlier capture" >earlier.wav
    (trap '' XFSZ; ulimit -f 8; exec "$program" --capture --novideo --inputPath=short.wav --outputPath=earlier.wav) \
        >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 1 "an output onto a full disk"
    expect_err_line "The capture output file cannot be written: $work/earlier.wav (File too large)"
    [ "$(cat earlier.wav)" = "an earlier capture" ] || fail "a capture onto a full disk replaced the earlier output"
    [ -z "$(ls -A | grep '_temp')" ] || fail "a capture onto a full disk left $(ls -A | grep '_temp')"
    ;;

sidechain)
    "$probe" noise main.wav 44100 44100 2 8
    "$probe" noise side.wav 22050 44100 1 9
    "$probe" noise side48.wav 48000 48000 2 10
    run --capture --novideo --inputPath=main.wav --sidechainPath=side.wav --outputPath=out.wav
    expect_rc 0 "a sidechain at the main file's rate"
    expect_same main.wav out.wav
    echo "an earlier capture" >earlier.wav
    run --capture --novideo --inputPath=main.wav --sidechainPath=side48.wav --outputPath=earlier.wav
    expect_rc 1 "a sidechain at another rate"
    expect_err_line "Capture main and sidechain files must have the same sample rate."
    [ "$(cat earlier.wav)" = "an earlier capture" ] || fail "a refused sidechain replaced the earlier output"
    ;;

measurements)
    # Measurements come from an optimized loudness timeline, which this product never has: the
    # run says so and fails, and the audio is still written.
    "$probe" noise short.wav 4410 44100 2 11
    run --capture --novideo --inputPath=short.wav --outputPath=out.wav --measurementsPath=levels.csv
    expect_rc 1 "measurements without an optimization"
    expect_err_line "No measurements were written to levels.csv: the loudness timeline was not optimized."
    [ ! -e levels.csv ] || fail "an empty measurements file was written"
    expect_same short.wav out.wav
    ;;

novideo-screenshot)
    # Without video the first frame is still rendered for the screenshot: the normal type, the
    # window with its frame.
    "$probe" noise short.wav 22050 44100 2 12
    run --capture --novideo --screenshot --inputPath=short.wav --outputPath=out.wav
    expect_rc 0 "a screenshot without video"
    shot="agents/Tessaly.png"
    [ -f "$shot" ] || fail "no screenshot"
    size="$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$shot")"
    width="${size%x*}"
    height="${size#*x}"
    { [ "$width" -gt 1024 ] && [ "$height" -gt 576 ]; } || fail "the screenshot is $size, not the editor in its window"
    [ -z "$(ls -A | grep '\.mkv$')" ] || fail "a capture without video wrote a video"
    ;;

no-ffmpeg)
    # Without the encoder: no video, the reason on standard error, exit code 1, the audio intact.
    "$probe" noise short.wav 44100 44100 2 13
    rc="$(PATH=/nonexistent "$program" --captureName=lost --720p --inputPath=short.wav --outputPath=out.wav >/dev/null 2>"$work/err"; echo $?)"
    err="$(cat "$work/err")"
    expect_rc 1 "a capture without ffmpeg"
    grep -qF "Cannot start the video encoder \"ffmpeg\" for $work/tmp.lost-720p.mkv" "$work/err" || fail "no reason for the missing encoder: $err"
    [ "$(grep -c "Cannot start the video encoder" "$work/err")" -eq 1 ] || fail "the missing encoder was told more than once: $err"
    expect_same short.wav out.wav
    [ ! -e tmp.lost-720p.mkv ] || fail "a video file without an encoder"
    [ -z "$(ls -A | grep '_temp')" ] || fail "an encoder that did not start left $(ls -A | grep '_temp')"
    ;;

video)
    # 5 s at 44.1 kHz: 300 frames at 60 fps, plus those that the processor's delay and the last
    # block's padding add (under half a second of audio).
    "$probe" noise five.wav 220500 44100 2 14
    mkdir videos
    rc="$(KORVO_TEMP_RUN="$work/videos" "$program" --captureName=demo --720p --rda-square --screenshot \
              --inputPath=five.wav --outputPath=out.wav >/dev/null 2>"$work/err"; echo $?)"
    err="$(cat "$work/err")"
    expect_rc 0 "a capture with two videos"
    [ -z "$err" ] || fail "a capture that went well wrote to standard error: $err"
    expect_same five.wav out.wav
    for type in 720p:1280:720 rda-square:1080:1080; do
        name="${type%%:*}"
        size="${type#*:}"
        file="videos/tmp.demo-$name.mkv"
        [ -f "$file" ] || { fail "no video $file"; continue; }
        stream="$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate -of csv=p=0 "$file")"
        [ "$stream" = "hevc,${size%:*},${size#*:},yuv420p,60/1" ] || fail "$file: $stream"
        frames="$(frames_of "$file")"
        { [ "$frames" -ge 300 ] && [ "$frames" -le 330 ]; } || fail "$file has $frames frames"
    done
    size="$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x agents/Tessaly.png)"
    [ "$size" = "1280x720" ] || fail "the screenshot is $size, not the first enabled type's 1280x720"
    [ -z "$(ls -A | grep '\.mkv$')" ] || fail "videos outside KORVO_TEMP_RUN: $(ls -A | grep '\.mkv$')"
    ;;

formats)
    # A 10 s tone in every format the window reads, as ffmpeg encodes them (Windows Media in its
    # versions 1 and 2): the capture writes what ffmpeg decodes, frame for frame.
    for format in wav:pcm_s16le aiff:pcm_s16be flac:flac ogg:libvorbis opus:libopus mp3:libmp3lame wma:wmav1 wma:wmav2; do
        codec="${format#*:}"
        input="tone-$codec.${format%%:*}"
        encode_tone "$input" "$codec" || { fail "ffmpeg cannot write $input"; continue; }
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$input" -c:a pcm_f32le "ffmpeg-$codec.wav" \
            || { fail "ffmpeg cannot decode $input"; continue; }
        run --capture --novideo --inputPath="$input" --outputPath="captured-$codec.wav"
        expect_rc 0 "a capture of $input"
        expect_info "captured-$codec.wav" "$("$probe" info "ffmpeg-$codec.wav")"
        expect_same "ffmpeg-$codec.wav" "captured-$codec.wav" 1e-5
    done
    ;;

hostile-inputs)
    # Inputs the window refuses, as the main input and as the sidechain: the window's reason and
    # exit code 1, at once and without the memory a header claims, and nothing written.
    "$probe" noise main.wav 4410 44100 2 16
    "$probe" dc short.wav 1500 44100 2 0.25
    ffmpeg -nostdin -hide_banner -loglevel error -y -i short.wav -c:a flac short.flac || fail "ffmpeg cannot write short.flac"
    cp short.flac claiming-2-28.flac
    "$probe" announce-flac claiming-2-28.flac 268435456
    cp short.flac claiming-1e8.flac
    "$probe" announce-flac claiming-1e8.flac 100000000
    encode_tone ten.flac flac || fail "ffmpeg cannot write ten.flac"
    head -c 20000 ten.flac >cut.flac
    "$probe" noise wide.wav 4410 44100 256 17
    echo "an earlier capture" >earlier.wav
    touch "$work/out" "$work/err"
    before="$(ls -A | sort)"

    truncated="Error: The file is truncated: it holds less audio than its header announces."
    while IFS='|' read -r input reason; do
        for role in input sidechain; do
            if [ "$role" = input ]; then inputs=(--inputPath="$input"); else inputs=(--inputPath=main.wav --sidechainPath="$input"); fi
            run_bounded "$(waits 60)" 1024 --capture --novideo "${inputs[@]}" --outputPath=earlier.wav
            expect_rc 1 "$input as the $role"
            expect_err_line "The capture cannot read $input: $reason"
            [ "$peak_mb" -lt 1024 ] || fail "$input as the $role took $peak_mb MB"
            [ "$(cat earlier.wav)" = "an earlier capture" ] || fail "$input as the $role replaced the earlier output"
            [ "$(ls -A | sort)" = "$before" ] || fail "$input as the $role left files behind: $(ls -A | tr '\n' ' ')"
        done
    done <<EOF_CASES
claiming-2-28.flac|$truncated
claiming-1e8.flac|$truncated
cut.flac|$truncated
wide.wav|Error: The file has 256 channels; at most 64 are supported.
EOF_CASES
    ;;

signals)
    # The output is written to a temporary file beside it until it is whole: a crash or a kill
    # signal that ends the capture takes that file away and leaves the earlier output as it was.
    "$probe" noise long.wav 5292000 44100 2 18
    echo "an earlier capture" >out.wav
    touch "$work/out" "$work/err"
    before="$(ls -A | sort)"
    for signal in TERM INT HUP SEGV ABRT; do
        "$program" --capture --novideo --inputPath=long.wav --outputPath=out.wav >"$work/out" 2>"$work/err" &
        pid=$!
        deadline=$((SECONDS + $(waits 60)))
        while [ -z "$(ls -A | grep '^\.\?out_temp')" ] && child_running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.01
        done
        if [ -z "$(ls -A | grep '^\.\?out_temp')" ]; then
            fail "SIG$signal: no temporary output while the capture ran"
        else
            kill -s "$signal" "$pid"
        fi
        wait "$pid"
        status=$?
        # A quit signal ends the run as it ends any program (Ctrl-C too: no message loop runs
        # during a capture); a sanitizer's crash handler ends it with an exit code of its own.
        case "$signal" in
            TERM | INT | HUP) [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $status" ;;
            *) [ "$status" -ne 0 ] || fail "the capture ended normally despite SIG$signal" ;;
        esac
        [ "$(cat out.wav)" = "an earlier capture" ] || fail "a capture ended by SIG$signal replaced the earlier output"
        [ "$(ls -A | sort)" = "$before" ] || fail "a capture ended by SIG$signal left files behind: $(ls -A | tr '\n' ' ')"
        rm -f out_temp* .out_temp*
    done
    ;;

signals-video)
    # A capture with video ended mid-run by SIGTERM, or by Ctrl-C (SIGINT to its process group,
    # the encoder included): the earlier audio and video stay whole, nothing of the run is left,
    # and the exit status is the signal's.
    "$probe" noise long.wav 441000 44100 2 20
    mkdir videos
    earlier_video="an earlier video"
    encoding()
    {
        [ "$(head -c ${#earlier_video} videos/tmp.demo-720p.mkv)" != "$earlier_video" ] \
            || [ -n "$(find videos -name '.*_temp*' -size +0)" ]
    }
    for signal in TERM INT; do
        echo "an earlier capture" >out.wav
        echo "$earlier_video" >videos/tmp.demo-720p.mkv
        touch "$work/out" "$work/err"
        before="$(ls -A | sort)"
        # A session of its own, as a terminal gives a command: its process group is its id.
        KORVO_TEMP_RUN="$work/videos" setsid "$program" --captureName=demo --720p --inputPath=long.wav --outputPath=out.wav \
            >"$work/out" 2>"$work/err" &
        pid=$!
        deadline=$((SECONDS + $(waits 120)))
        while ! encoding && child_running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.05
        done
        if ! encoding; then
            fail "SIG$signal: the encoder wrote nothing while the capture ran"
        elif [ "$signal" = INT ]; then
            kill -s INT -- "-$pid"
        else
            kill -s TERM "$pid"
        fi
        wait "$pid"
        status=$?
        [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $status"
        [ "$(cat out.wav)" = "an earlier capture" ] || fail "a capture ended by SIG$signal replaced the earlier output"
        [ "$(cat videos/tmp.demo-720p.mkv)" = "$earlier_video" ] || fail "a capture ended by SIG$signal replaced the earlier video"
        [ "$(ls -A videos)" = "tmp.demo-720p.mkv" ] || fail "a capture ended by SIG$signal left $(ls -A videos | tr '\n' ' ')"
        [ "$(ls -A | sort)" = "$before" ] || fail "a capture ended by SIG$signal left files behind: $(ls -A | tr '\n' ' ')"
    done
    ;;

*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "ok: $case_name"
