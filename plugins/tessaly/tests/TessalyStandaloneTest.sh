#!/usr/bin/env bash
# Shell-level tests of the built standalone program: its command line, exit codes and messages,
# and its window. Usage: TessalyStandaloneTest.sh <case> <program> <x11 probe> [self-test input file]
# Each case runs with HOME in a fresh temporary folder, so no user settings are read or written;
# the window cases run in a private X server, so other tests' windows cannot get in the way.
set -uo pipefail

case_name="$1"
program="$2"
probe="$3"

work="$(mktemp -d)"
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
cd "$work"

source "$(dirname "${BASH_SOURCE[0]}")/TessalyShellTest.sh"

# Processes this script started. One is stopped only while it is still this shell's child.
pids=()
stop()
{
    local parent
    parent="$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)"
    if [ "$parent" = "$$" ]; then
        kill "$1" 2>/dev/null
        wait "$1" 2>/dev/null
    fi
}
running()
{
    child_running "$1"
}
cleanup()
{
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        stop "${pids[i]}"
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The window cases get an X server of their own, and the others one when there is none, so that
# other tests' windows cannot get in the way.
if [ -z "${DISPLAY:-}" ] || [[ "$case_name" == *window* ]] || [ "$case_name" = close-with-dialog ]; then
    start_private_display "$work" || { echo "FAILED: no private X server" >&2; exit 1; }
    pids+=("$display_server")
fi

settings_file="$HOME/.config/Korvo Tessaly/Korvo Tessaly.settings"

# Starts the program with fresh parameters and saves its state: whatever its settings files hold,
# it must start and save. The state lands in saved.state.
start_and_save()
{
    rm -f saved.state
    timeout $(waits 60) "$program" --resetParams --savePreset=saved.state >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "$1"
    [ -s saved.state ] || fail "no state was saved ($1)"
}

case "$case_name" in
help)
    # With any other option: only the usage, exit 0, no state file read, no window made.
    run --help --loadPreset=missing.state --savePreset=never.state
    expect_rc 0 "--help"
    [ "$(head -n 1 "$work/out")" = "Korvo Tessaly standalone CLI" ] || fail "first usage line: $(head -n 1 "$work/out")"
    for option in --help --resetParams --loadPreset= --savePreset= --dump-param-traits --dump-param-traits-path= --test; do
        grep -qF -- "  $option" "$work/out" || fail "the usage does not list $option"
    done
    # Every option a capture takes is in the usage too.
    for option in --capture --captureName= --inputPath= --outputPath= --sidechainPath= --novideo --novideo-write \
                  --screenshot --normal --720p --rda-landscape --rda-square --rda-vertical --measurementsPath= --referencePath= \
                  --capturePreset= --nolimiting --exportPath= --backgroundDir= --backgroundFrameCount=; do
        grep -qF -- "$option" "$work/out" || fail "the usage does not list $option"
    done
    [ -z "$err" ] || fail "--help wrote to standard error: $err"
    [ ! -e never.state ] || fail "--help saved a state"
    [ ! -e "$settings_file" ] || fail "--help made the window (its settings file exists)"
    ;;

dump-traits)
    run --dump-param-traits
    expect_rc 0 "--dump-param-traits"
    file="$work/KorvoTessaly-param-traits.json"
    [ -f "$file" ] || fail "no traits file in the working folder"
    [ "$out" = "Wrote parameter traits to file: $file" ] || fail "standard output: $out"
    # The standalone program registers 37 floats, 15 ints and 24 bools with the host.
    for count in '"floatEnumCount": 207, "floatSupportedCount": 37' '"intEnumCount": 74, "intSupportedCount": 15' \
                 '"boolEnumCount": 87, "boolSupportedCount": 24'; do
        grep -qF -- "$count" "$file" || fail "traits file lacks $count"
    done
    grep -qF -- '{"index": 0, "supported": true, "latency": true, "latencyDeferred": true, "cachedValue": 2048.0, "id": "blockSize", "name": "Blocksize (samples)", "label": "Blocksize", "description": "Blocksize in samples. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage.", "defaultValue": 2048.0, "currentValue": 2048.0, "parameterMin": 32.0, "parameterMax": 2048.0, "parameterInterval": 1.0, "parameterSkew": 1.0, "parameterSymmetricSkew": false, "parameterAutomatable": false, "parameterMeta": false, "parameterCategory": 0, "parameterCategoryName": "genericParameter", "parameterMeterCategory": false}' "$file" \
        || fail "the blockSize record differs"
    # The interval is the single-precision 0.01 widened to double.
    grep -qF -- '{"index": 73, "supported": true, "latency": false, "latencyDeferred": false, "cachedValue": 0.0, "id": "inputGainV2", "name": "Input gain", "label": "Input", "description": "Input gain. Determines the input gain applied to the audio signal.", "defaultValue": 0.0, "currentValue": 0.0, "parameterMin": -24.0, "parameterMax": 24.0, "parameterInterval": 0.009999999776482582, "parameterSkew": 0.5, "parameterSymmetricSkew": true, "parameterAutomatable": true, "parameterMeta": false, "parameterCategory": 65536, "parameterCategoryName": "inputGain", "parameterMeterCategory": false}' "$file" \
        || fail "the inputGainV2 record differs"
    grep -qF -- '{"index": 2, "supported": false, "latency": true, "latencyDeferred": true, "cachedValue": true}' "$file" \
        || fail "delayCompensation is not an unregistered bool in the standalone program"
    # One line, ended by CR LF, no byte-order mark.
    [ "$(wc -l <"$file")" -eq 1 ] || fail "the traits file is not one line"
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || fail "the traits file does not end in CR LF"
    [ "$(head -c 1 "$file")" = "{" ] || fail "the traits file does not start with '{'"

    # A relative path with folders that do not exist yet.
    run --dump-param-traits --dump-param-traits-path="sub dir/traits.json"
    expect_rc 0 "--dump-param-traits-path"
    [ -f "$work/sub dir/traits.json" ] || fail "no traits file at the relative path"
    ;;

dump-traits-unwritable)
    echo "x" >plain-file
    run --dump-param-traits --dump-param-traits-path=plain-file/traits.json
    expect_rc 1 "a folder that cannot be made"
    grep -qF -- "Failed to create parameter trait output directory: $work/plain-file" "$work/err" || fail "stderr: $err"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than one error line: $err"

    mkdir -p taken/inside
    run --dump-param-traits --dump-param-traits-path="$work/taken"
    expect_rc 1 "a file that cannot be written"
    expect_err_line "Failed to write parameter traits to file: $work/taken (it is a folder)"
    ;;

state-round-trip)
    mkdir -p "with space"
    run --resetParams --savePreset="with space/a.state"
    expect_rc 0 "--resetParams --savePreset"
    run --loadPreset="with space/a.state" --savePreset=b.state
    expect_rc 0 "--loadPreset --savePreset"
    [ -s "with space/a.state" ] && [ -s b.state ] || fail "a state file is missing"
    cmp -s "with space/a.state" b.state || fail "a state saved right after loading differs from the state loaded"
    [ "$(head -c 4 b.state)" = "VC2!" ] || fail "a state file does not start with VC2!"

    # A save that cannot be written fails, with the system's reason. A file size limit stands
    # in for a full disk (its signal ignored, a write past it fails with EFBIG).
    run --savePreset=no-such-folder/c.state
    expect_rc 1 "--savePreset into a missing folder"
    expect_err_line "State file directory does not exist: $work/no-such-folder"
    (trap '' XFSZ; ulimit -f 1; exec "$program" --resetParams --savePreset=big.state) >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 1 "--savePreset onto a full disk"
    expect_err_line "Failed to write state file: $work/big.state (File too large)"
    [ -z "$(ls -A | grep 'big')" ] || fail "a save onto a full disk left $(ls -A | grep 'big')"
    ;;

load-errors)
    cp /dev/null placeholder
    echo "keep me" >target.state
    echo '{"presets": []}' >preset.json
    # Another product's state: the same bytes with another root tag of the same length.
    run --resetParams --savePreset=ours.state
    expect_rc 0 "saving a state"
    sed -e 's/KorvoTessaly/KorvoOtherAp/g' ours.state >other.state

    run --loadPreset=missing.state --savePreset=target.state
    expect_rc 1 "a missing state file"
    expect_err_line "State file does not exist: $work/missing.state"
    run --loadPreset=preset.json --savePreset=target.state
    expect_rc 1 "a JSON file"
    expect_err_line "Preset file is not a valid standalone state file: preset.json"
    run --loadPreset=other.state --savePreset=target.state
    expect_rc 1 "another product's state"
    expect_err_line "Preset file is not compatible with this standalone app: other.state"
    run --loadPreset=placeholder --savePreset=new.state
    expect_rc 1 "an empty file"
    expect_err_line "State file is empty: $work/placeholder"
    # The system's reason: a folder, a file nobody may read (root included).
    run --loadPreset=. --savePreset=target.state
    expect_rc 1 "a folder"
    expect_err_line "Failed to read state file: $work (it is a folder)"
    run --loadPreset=/proc/sys/vm/drop_caches --savePreset=target.state
    expect_rc 1 "an unreadable file"
    expect_err_line "Failed to read state file: /proc/sys/vm/drop_caches (it cannot be opened: Permission denied)"
    # A failed load never creates or touches the save target.
    [ "$(cat target.state)" = "keep me" ] || fail "a failed load changed the save target"
    [ ! -e new.state ] || fail "a failed load created the save target"
    ;;

hostile-files)
    # Settings files and a state file that JUCE's own readers would loop on: the program runs,
    # says what it could not read, and leaves every file as it was.
    global_file="$HOME/.config/Korvo Tessaly/Korvo Tessaly.global.settings"
    mkdir -p "$(dirname "$settings_file")"
    printf '<PROPERTIES><?x?>b</PROPERTIES>' >"$global_file"
    printf '<PROPERTIES><VALUE name="filterState" val="-1.A"/></PROPERTIES>' >"$settings_file"
    cp "$global_file" global.before
    cp "$settings_file" settings.before
    printf 'VC2!\043\000\000\000<KorvoTessaly><?x?>b</KorvoTessaly>\000' >hostile.state

    timeout $(waits 60) "$program" --loadPreset=hostile.state --savePreset=never.state >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 1 "a state file with a processing instruction"
    expect_err_line "Preset file is not a valid standalone state file: hostile.state"
    [ ! -e never.state ] || fail "a refused state file was followed by a save"

    start_and_save "starting with unreadable settings files"
    grep -qF "The settings file \"$settings_file\" cannot be read (a malformed binary value)" "$work/err" \
        || fail "standard error does not name the unreadable window settings (it holds: $err)"
    cmp -s "$global_file" global.before || fail "the unreadable global settings file was changed"
    cmp -s "$settings_file" settings.before || fail "the unreadable window settings file was changed"

    # A saved state that reads as a binary value but is no state at all is named too, and kept.
    rm -f "$global_file"
    printf '<PROPERTIES><VALUE name="filterState" val="17.t8FcfDFHyElckQFHyQWXzUF"/></PROPERTIES>' >"$settings_file"
    cp "$settings_file" settings.before
    start_and_save "starting with a settings file whose saved state is no state"
    grep -qF "The settings file \"$settings_file\" cannot be read (its saved state cannot be restored: it is not a saved state)" "$work/err" \
        || fail "standard error does not name the window settings' unreadable state (it holds: $err)"
    cmp -s "$settings_file" settings.before || fail "the window settings file with an unreadable state was changed"
    ;;

settings-save-refused)
    # A run that saves a state file says on standard error why its settings were not saved (a
    # settings file at its reader's size limit, which lacks keys the run writes), leaves the file
    # as it is, and saves the state all the same.
    global_file="$HOME/.config/Korvo Tessaly/Korvo Tessaly.global.settings"
    mkdir -p "$(dirname "$global_file")"
    opening=$'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name="padding" val="'
    closing=$'"/>\r\n</PROPERTIES>\r\n'
    { printf '%s' "$opening"; head -c $((24 * 1024 * 1024 - ${#opening} - ${#closing})) /dev/zero | tr '\0' x; printf '%s' "$closing"; } \
        >"$global_file"
    [ "$(stat -c %s "$global_file")" -eq $((24 * 1024 * 1024)) ] || fail "the settings file is not at the limit"
    cp "$global_file" global.before

    start_and_save "a settings file at its size limit"
    grep -qxE 'The settings were not saved: the settings file would grow to 24\.[0-9]{2} MB, more than the 24 MB it may hold\.' "$work/err" \
        || fail "standard error does not say why the settings were not saved (it holds: $err)"
    cmp -s "$global_file" global.before || fail "the settings file at its limit was changed"
    ;;

special-outputs)
    # A FIFO or device named as an output is written as it is and stays; one that refuses the
    # bytes fails the run with its reason.
    full_device "$work"
    start_fifo_reader pipe got.state
    run --resetParams --savePreset=pipe
    expect_rc 0 "--savePreset into a FIFO"
    wait "$reader"
    [ "$(head -c 4 got.state)" = "VC2!" ] || fail "the FIFO did not get the state"
    start_fifo_reader pipe got.json
    run --dump-param-traits --dump-param-traits-path=pipe
    expect_rc 0 "--dump-param-traits-path into a FIFO"
    wait "$reader"
    [ "$(head -c 1 got.json)" = "{" ] || fail "the FIFO did not get the traits"
    start_fifo_reader pipe got.xml
    timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close --test-junit-path=pipe >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a JUnit report into a FIFO"
    wait "$reader"
    xmllint --noout got.xml || fail "the FIFO did not get the JUnit report"
    [ -p pipe ] || fail "a FIFO named as an output was replaced"

    run --resetParams --savePreset="$full"
    expect_rc 1 "--savePreset into a full device"
    expect_err_line "Failed to write state file: $full (No space left on device)"
    run --dump-param-traits --dump-param-traits-path="$full"
    expect_rc 1 "--dump-param-traits-path into a full device"
    expect_err_line "Failed to write parameter traits to file: $full (No space left on device)"
    timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close --test-junit-path="$full" >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 1 "a JUnit report into a full device"
    expect_err_line "[PluginTests] Failed to write JUnit XML: $full (No space left on device); the run fails"
    [ -c "$full" ] || fail "the full device was replaced"
    ;;

bad-option)
    run --bogus
    expect_rc 1 "an unknown option"
    expect_err_line "Unknown option: --bogus (--help lists the options)"
    run --savePreset=a.state stray
    expect_rc 1 "a stray argument"
    expect_err_line "Unexpected argument: stray (--help lists the options)"
    [ ! -e a.state ] || fail "a command line with an error saved a state"
    ;;

no-display)
    # Without a window system the program says so and ends with an error, rather than crash.
    unset DISPLAY WAYLAND_DISPLAY
    run --savePreset=a.state
    expect_rc 1 "no display"
    expect_err_line "No display to open the window on: the program needs an X server (set DISPLAY, or run it under xvfb-run)."
    [ ! -e a.state ] || fail "a run without a display saved a state"
    run --unit-tests
    expect_rc 1 "the self-test without a display"
    ;;

reset-window)
    coproc HOLD { "$probe" hold; }
    pids+=("$HOLD_PID")
    read -r ready <&"${HOLD[0]}"

    # Runs the program until its window shows, then leaves it running; geometry in x y w h.
    start()
    {
        "$program" >"$work/out" 2>"$work/err" &
        app=$!
        pids+=("$app")
        geometry="$("$probe" find "Korvo Tessaly" "$(waits 20)")" || fail "no window titled 'Korvo Tessaly'"
        read -r x y width height <<<"$geometry"
        sleep 0.5
    }
    quit()
    {
        "$probe" close "Korvo Tessaly"
        local limit
        limit=$(waits 10)
        deadline=$((SECONDS + limit))
        while running "$app" && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
        if [ "$SECONDS" -ge "$deadline" ] && running "$app"; then
            fail "the program did not quit within $limit s"
        else
            wait "$app"
        fi
    }

    # Centred on the 1280 x 800 screen, to the pixel or two that the window's frame makes.
    centred() { [ $((x + width / 2 - 640)) -ge -4 ] && [ $((x + width / 2 - 640)) -le 4 ] \
                && [ $((y + height / 2 - 400)) -ge -4 ] && [ $((y + height / 2 - 400)) -le 4 ]; }

    start
    quit
    [ -f "$settings_file" ] || fail "no settings file after the first run"
    # A remembered position away from the centre.
    sed -i -e 's/name="windowX" val="[-0-9]*"/name="windowX" val="40"/' -e 's/name="windowY" val="[-0-9]*"/name="windowY" val="30"/' "$settings_file"

    start
    [ "$x $y" = "40 30" ] || fail "the remembered position was not restored: $x $y"
    for _ in 1 2 3; do
        "$probe" click $((x + 30)) $((y + 12))
        menu="$("$probe" find menu "$(waits 5)")" && break
    done
    read -r mx my mwidth mheight <<<"$menu"
    # "Reset to defaults..." is the last of the four items.
    for _ in 1 2 3; do
        sleep 0.5
        "$probe" click $((mx + 40)) $((my + mheight - 12))
        deadline=$((SECONDS + $(waits 3)))
        while [ "$SECONDS" -lt "$deadline" ]; do
            geometry="$("$probe" find "Korvo Tessaly" 1)"
            read -r x y width height <<<"$geometry"
            [ "$x $y" != "40 30" ] && break 2
            sleep 0.05
        done
    done
    centred || fail "after the reset the window is at $x $y ($width x $height), not centred"
    quit

    start
    centred || fail "the next run opened at $x $y ($width x $height), not centred"
    quit
    ;;

stall-window)
    # The program is the window fed by the signal device (the screenshot tool). The whole process
    # is stopped for half a second, as a debugger or an overloaded machine stops it, and continued;
    # the device then owes half a second of blocks and delivers them at once. Small analysis
    # blocks make the stall longer than the samples of a queued frame are kept. The spectrum must
    # show again, not a blank panel beside a moving meter.
    coproc HOLD { "$probe" hold; }
    pids+=("$HOLD_PID")
    read -r ready <&"${HOLD[0]}"

    "$program" --blockSizeUnits=0 --blockSize=256 --fftWindowSize=3 >"$work/out" 2>"$work/err" &
    app=$!
    pids+=("$app")

    # Pixels of the Source colour (hue 202) in a band across the spectrum panel, where the area
    # under the curve is filled; the meter on the right is left out.
    spectrum() { "$probe" shade "Korvo Tessaly" 0.02 0.7 0.85 0.8 202 20 || echo 0; }
    # Waits up to the given seconds for at least the given count; true when it came.
    await_spectrum()
    {
        local deadline=$(($(date +%s%N) + $1 * 1000000000))
        while [ "$(spectrum)" -lt "$2" ]; do
            [ "$(date +%s%N)" -lt "$deadline" ] || return 1
            sleep 0.1
        done
    }

    if ! "$probe" find "Korvo Tessaly" $(waits 20) >/dev/null; then
        fail "no window titled 'Korvo Tessaly'"
    elif ! await_spectrum $(waits 20) 2000; then
        fail "no spectrum before the stall ($(spectrum) pixels)"
    else
        sleep 1
        before="$(spectrum)"
        kill -STOP "$app"
        sleep 0.5
        kill -CONT "$app"
        continued=$(date +%s%N)
        # The history spans well under a second: a spectrum seen after one is made of blocks
        # that arrived after the stall.
        sleep 1
        limit=$(waits 2)
        if await_spectrum $((limit - 1)) $((before / 2)); then
            echo "spectrum back $((($(date +%s%N) - continued) / 1000000)) ms after the stall: $(spectrum) pixels, $before before"
        else
            fail "the spectrum did not come back within $limit s of the stall ($(spectrum) pixels, $before before)"
        fi
    fi
    ;;

window-title|close-with-dialog|test-mode-window)
    # Keeps the window-manager atoms that JUCE expects on this bare server.
    coproc HOLD { "$probe" hold; }
    pids+=("$HOLD_PID")
    read -r ready <&"${HOLD[0]}"

    options=()
    [ "$case_name" = test-mode-window ] && options=(--test)
    "$program" "${options[@]}" >"$work/out" 2>"$work/err" &
    app=$!
    pids+=("$app")

    geometry="$("$probe" find "Korvo Tessaly" "$(waits 20)")" || fail "no window titled 'Korvo Tessaly' (program $(running "$app" && echo running || echo ended), display $DISPLAY)"
    read -r x y width height <<<"$geometry"
    sleep 0.5

    if [ "$case_name" = close-with-dialog ]; then
        # The Options button, then its first item, the audio settings dialog. A busy machine may
        # be slow to take a click: each step is tried up to three times.
        menu=""
        for _ in 1 2 3; do
            "$probe" click $((x + 30)) $((y + 12))
            menu="$("$probe" find menu "$(waits 5)")" && break
        done
        [ -n "$menu" ] || fail "the Options button shows no menu"
        read -r mx my mwidth mheight <<<"$menu"
        opened=0
        for _ in 1 2 3; do
            # A menu takes no click in its first moments, so that the click that opened it
            # cannot choose an item.
            sleep 0.5
            "$probe" click $((mx + 40)) $((my + 12))
            "$probe" find "Audio/MIDI Settings" "$(waits 5)" >/dev/null && { opened=1; break; }
        done
        [ "$opened" -eq 1 ] || fail "the audio settings dialog did not open"
    fi

    if [ "$case_name" = test-mode-window ]; then
        # With "--test" the window has no Options button.
        "$probe" click $((x + 30)) $((y + 12))
        "$probe" find menu 2 >/dev/null && fail "the window has an Options menu in test mode"
    fi

    # Closing the window quits the program promptly, with an open dialog too.
    "$probe" close "Korvo Tessaly" || fail "could not ask the window to close"
    # An ended program is waited for: the exit code is the word on it, whatever /proc showed.
    limit=$(waits 10)
    deadline=$((SECONDS + limit))
    while running "$app" && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.05
    done
    if [ "$SECONDS" -ge "$deadline" ] && running "$app"; then
        for waited in $(seq 60); do running "$app" || break; sleep 1; done
        fail "the program still runs $limit s after its window was closed (ended after $waited s more: $(running "$app" && echo no || echo yes))"
    else
        wait "$app"
        rc=$?
        [ "$rc" -eq 0 ] || fail "the program ended with $rc after its window was closed"
    fi
    [ -f "$settings_file" ] || fail "quitting did not save the settings file"
    ;;

unit-tests-junit)
    # With a JUnit path: the result lines go to the path followed by ".log", the document to the
    # path; the JUnit line and the summary close the log.
    mkdir reports
    junit="$work/reports/j.xml"
    timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close --test-junit-path="$junit" \
        >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a passing self-test"
    log="$junit.log"
    [ "$(wc -l <"$log")" -eq 4 ] || fail "the log holds $(wc -l <"$log") lines, not 4: $(cat "$log")"
    grep -qE '^TEST START   \[thread=0x[0-9a-f]+\] Null test :: Null$' "$log" || fail "no start line: $(cat "$log")"
    grep -qE '^TEST PASS    \[thread=0x[0-9a-f]+\] Null test :: Null \([0-9]+\.[0-9]{3}s\)$' "$log" || fail "no pass line: $(cat "$log")"
    [ "$(sed -n 3p "$log")" = "TEST JUNIT   $junit" ] || fail "third log line: $(sed -n 3p "$log")"
    sed -n 4p "$log" | grep -qE '^TEST SUMMARY tests=1 failures=0 time=[0-9]+\.[0-9]{3}s$' || fail "summary: $(sed -n 4p "$log")"
    grep -q "TEST \|<?xml" "$work/out" && fail "standard output holds report text: $(cat "$work/out")"

    xmllint --noout "$junit" || fail "the JUnit file is not well-formed XML"
    [ "$(head -n 1 "$junit")" = '<?xml version="1.0" encoding="UTF-8" ?>' ] || fail "first JUnit line: $(head -n 1 "$junit")"
    xpath() { xmllint --xpath "$1" "$junit" 2>/dev/null; }
    [ "$(xpath 'name(/*)')" = testsuites ] || fail "the root element is $(xpath 'name(/*)')"
    [ "$(xpath 'string(/testsuites/@id)')" = "Korvo Tessaly v6.0.3" ] || fail "root id: $(xpath 'string(/testsuites/@id)')"
    [ "$(xpath 'string(/testsuites/@name)')" = "Korvo Tessaly v6.0.3" ] || fail "root name"
    [ "$(xpath 'string(/testsuites/@tests)')/$(xpath 'string(/testsuites/@failures)')" = "1/0" ] || fail "root counts"
    [ "$(xpath 'string(/testsuites/testsuite/@name)')" = "Korvo Tessaly v6.0.3 :: Null test" ] || fail "suite name"
    [ "$(xpath 'string(//testcase/@classname)')|$(xpath 'string(//testcase/@name)')|$(xpath 'count(//testcase)')" \
        = "Korvo Tessaly v6.0.3 :: Null test|Null|1" ] || fail "test case: $(cat "$junit")"

    # Without "--test-auto-close" the program keeps its window after the summary. The first run's
    # log goes first: its summary would otherwise pass for this run's.
    rm -f "$log"
    "$program" --unit-tests --null-unit-tests --test-junit-path="$junit" >"$work/out" 2>"$work/err" &
    app=$!
    pids+=("$app")
    # A start under a loaded machine takes a while: wait by the clock, not by a count of polls.
    limit=$(waits 30)
    deadline=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -q "^TEST SUMMARY" "$log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q "^TEST SUMMARY tests=1 failures=0" "$log" || fail "the run without auto-close wrote no summary within $limit s"
    sleep 1
    running "$app" || fail "without --test-auto-close the program ended after the summary"
    ;;

unit-tests-console)
    # Without a JUnit path the lines, then the document go to standard output.
    timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a passing self-test"
    grep -qE '^TEST START   \[thread=0x[0-9a-f]+\] Null test :: Null$' <(sed -n 1p "$work/out") || fail "first line: $(sed -n 1p "$work/out")"
    grep -qE '^TEST PASS    ' <(sed -n 2p "$work/out") || fail "second line: $(sed -n 2p "$work/out")"
    [ "$(sed -n 3p "$work/out")" = '<?xml version="1.0" encoding="UTF-8" ?>' ] || fail "the document does not follow the lines"
    tail -n 1 "$work/out" | grep -qE '^TEST SUMMARY tests=1 failures=0 time=' || fail "last line: $(tail -n 1 "$work/out")"
    grep -q "^TEST JUNIT" "$work/out" && fail "a JUnit line without a JUnit file"
    sed -n '3,/^<\/testsuites>$/p' "$work/out" >doc.xml
    xmllint --noout doc.xml || fail "the document on standard output is not well-formed XML"

    # A filter that matches no test name, and a thread count of 0 (the default then): only the
    # test that runs at once while the suites are queued, which no filter leaves out.
    timeout $(waits 60) "$program" --unit-tests --test-auto-close --test-substr=nothing --test-thread-count=0 \
        >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a self-test whose filter matches nothing"
    grep -qE '^TEST PASS    \[thread=0x[0-9a-f]+\] SQLite test :: SQLite \(' "$work/out" || fail "the inline test did not run: $(cat "$work/out")"
    tail -n 1 "$work/out" | grep -qE '^TEST SUMMARY tests=1 failures=0 time=' || fail "last line: $(tail -n 1 "$work/out")"

    # An absurd thread count is lowered to 4 per core, said on standard error, and the run ends
    # (it made hundreds of threads and gigabytes of stacks and never ran a test).
    timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close --test-thread-count=2147483647 \
        >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a self-test asking for 2147483647 threads"
    grep -qxE '\[PluginTests\] --test-thread-count=2147483647 is more than [0-9]+ \(4 per processor core\): the self-test runs [0-9]+ worker threads' \
        "$work/err" || fail "no line on the lowered thread count: $err"
    tail -n 1 "$work/out" | grep -qE '^TEST SUMMARY tests=1 failures=0 time=' || fail "last line: $(tail -n 1 "$work/out")"
    ;;

unit-tests-unwritable-junit)
    # A JUnit file that cannot be written fails a run whose tests pass: the message, and the lines
    # and document on the console.
    timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close --test-junit-path="$work/missing/j.xml" \
        >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 1 "a passing self-test with an unwritable JUnit path"
    expect_err_line "[PluginTests] Failed to write JUnit XML: $work/missing/j.xml (No such file or directory); the run fails"
    grep -q '^TEST START   ' "$work/out" || fail "the lines are not on standard output"
    grep -qF '<?xml version="1.0" encoding="UTF-8" ?>' "$work/out" || fail "the document is not on standard output"
    grep -q "^TEST JUNIT" "$work/out" && fail "a JUnit line for a file that was not written"
    tail -n 1 "$work/out" | grep -q '^TEST SUMMARY tests=1 failures=0' || fail "last line: $(tail -n 1 "$work/out")"
    [ ! -e "$work/missing" ] || fail "the missing folder was made"
    ;;

unit-tests-own-settings)
    # A self-test run neither reads nor writes the user's settings, and leaves no folder of its own.
    global_file="$HOME/.config/Korvo Tessaly/Korvo Tessaly.global.settings"
    mkdir -p "$(dirname "$settings_file")" "$work/tmp"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="windowX" val="40"/></PROPERTIES>\n' >"$settings_file"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="scaleFactor" val="125%%"/></PROPERTIES>\n' >"$global_file"
    cp "$settings_file" settings.before
    cp "$global_file" global.before
    before="$(cd "$HOME" && find . | sort)"

    TMPDIR="$work/tmp" timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close \
        --test-junit-path="$work/j.xml" >"$work/out" 2>"$work/err"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a passing self-test"
    cmp -s "$settings_file" settings.before || fail "the run changed the user's window settings"
    cmp -s "$global_file" global.before || fail "the run changed the user's global settings"
    after="$(cd "$HOME" && find . | sort)"
    [ "$before" = "$after" ] || fail "the run changed the home folder: $(diff <(echo "$before") <(echo "$after"))"
    [ -z "$(product_files "$work/tmp")" ] || fail "the run left its settings folder: $(product_files "$work/tmp")"
    ;;

self-test-folder)
    # However a self-test run ends, its folder goes: at a normal end, in the handler of a quit or
    # crash signal, and, when it was killed outright, at the start of the next run, which leaves
    # the folders of live runs alone.
    mkdir -p tmp
    # Starts a run that keeps its window after the test; its process id lands in app.
    start_run()
    {
        TMPDIR="$work/tmp" "$program" --unit-tests --null-unit-tests >"$work/out" 2>"$work/err" &
        app=$!
        pids+=("$app")
    }
    # Waits until the run has made its folder (the first thing it does); its name lands in folder.
    await_folder()
    {
        local limit deadline
        limit=$(waits 30)
        deadline=$((SECONDS + limit))
        folder=""
        while [ -z "$folder" ] && [ "$SECONDS" -lt "$deadline" ] && running "$1"; do
            folder="$(cd tmp && ls -d korvo-self-test-?????? 2>/dev/null | grep -vxF -f <(printf '%s\n' "${@:2}") | head -n 1)"
            sleep 0.05
        done
        [ -n "$folder" ] || fail "run $1 made no folder of its own within $limit s"
    }

    for signal in TERM INT HUP SEGV ABRT; do
        start_run
        await_folder "$app" ""
        # Past its start-up, so that the signal finds the program as a user's would.
        sleep 1
        kill -s "$signal" "$app"
        wait "$app"
        [ -z "$(product_files tmp)" ] || fail "a run ended by SIG$signal left $(product_files tmp)"
        rm -rf tmp/*
    done

    # A run killed outright leaves its folder; the next run removes it but not a live run's.
    start_run
    killed=$app
    await_folder "$killed" ""
    killed_folder="$folder"
    # Killed once it has said whose the folder is: a run killed in the instant between making
    # its folder and writing its owner leaves a folder nobody can tell is stale.
    deadline=$((SECONDS + $(waits 30)))
    while [ ! -s "tmp/$killed_folder/owner" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    kill -KILL "$killed"
    wait "$killed"
    start_run
    live=$app
    await_folder "$live" "$killed_folder"
    live_folder="$folder"
    TMPDIR="$work/tmp" timeout $(waits 60) "$program" --unit-tests --null-unit-tests --test-auto-close >"$work/out" 2>"$work/err"
    [ ! -e "tmp/$killed_folder" ] || fail "the folder of a killed run was not removed by the next run"
    [ -d "tmp/$live_folder" ] || fail "the next run removed the folder of a run that still runs"
    stop "$live"
    [ -z "$(product_files tmp)" ] || fail "runs left $(product_files tmp)"
    ;;

no-audio-device)
    # A self-test run and a capture run need no audio device and open none, so that a machine
    # whose sound goes through a sound server does not start it for them: nothing is left in the
    # temporary folder, and no ALSA device was opened (the preload library records every open).
    input="${4:?the self-test input file}"
    watch="${KORVO_ALSA_WATCH:?the ALSA watch library}"
    mkdir -p tmp
    opened="$work/opened-devices"
    # In an AddressSanitizer build the preload comes before the sanitizer's runtime, which it
    # would otherwise refuse.
    asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    watched() { TMPDIR="$work/tmp" LD_PRELOAD="$watch" ASAN_OPTIONS="$asan" KORVO_ALSA_WATCH_LOG="$opened" timeout $(waits 120) "$program" "$@" >"$work/out" 2>"$work/err"; }

    watched --unit-tests --null-unit-tests --test-auto-close
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a self-test run"
    [ ! -e "$opened" ] || fail "the self-test run opened audio devices: $(tr '\n' ' ' <"$opened")"
    [ -z "$(ls -A tmp)" ] || fail "the self-test run left $(ls -A tmp) in its temporary folder"

    rm -rf "$opened" tmp/*
    watched --capture --novideo --inputPath="$input" --outputPath="$work/captured.wav"
    rc=$?; err="$(cat "$work/err")"
    expect_rc 0 "a capture run"
    [ -s "$work/captured.wav" ] || fail "the capture run wrote no output"
    [ ! -e "$opened" ] || fail "the capture run opened audio devices: $(tr '\n' ' ' <"$opened")"
    [ -z "$(ls -A tmp)" ] || fail "the capture run left $(ls -A tmp) in its temporary folder"

    # The watch sees the window's device being opened: the checks above can fail.
    watched --resetParams --savePreset="$work/saved.state"
    [ -s "$opened" ] || fail "the watch saw no device opened by the window (the checks above prove nothing)"
    ;;

self-test|self-test-without-input)
    # The whole built-in self-test, in a working folder with (or without) its input file
    # "test/pink-noise-5s-stereo.wav" and a temporary folder of its own, which must be empty
    # afterwards (no state file left, whether a test passed or failed).
    input="${4:?the self-test input file}"
    expected=("Null test :: Null" "SQLite test :: SQLite"
              "Korvo Common :: Common parameter reset exclusions" "Korvo Common :: Common registered parameter reset coverage"
              "Korvo Common :: Common audio processor state" "Korvo Common :: Common running statistics"
              "Korvo Common :: Common plugin window pool" "Korvo Common :: Common ramp crossfade"
              "Korvo Common :: Common update feed parsing"
              "LoudnessTimeline :: LoudnessTimeline" "Blocksize test :: Blocksize-base" "Blocksize test (ms) :: Blocksize-ms"
              "Blocksize test (beats) :: Blocksize-beats" "Latency :: Latency" "Discontinuity :: Discontinuity"
              "AudioProcessorState :: AudioProcessorState")
    count=${#expected[@]}
    failing="Blocksize test :: Blocksize-base"
    mkdir -p reports tmp
    if [ "$case_name" = self-test ]; then
        mkdir test
        cp "$input" test/pink-noise-5s-stereo.wav
    fi

    # Runs the self-test with the given options into reports/j.xml; the wall time lands in seconds.
    self_test()
    {
        local start end
        start=$(date +%s%N)
        TMPDIR="$work/tmp" timeout $(waits 120) "$program" --unit-tests --test-auto-close \
            --test-junit-path="$work/reports/j.xml" "$@" >"$work/out" 2>"$work/err"
        rc=$?; err="$(cat "$work/err")"
        end=$(date +%s%N)
        seconds="$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')"
        log="$work/reports/j.xml.log"
        junit="$work/reports/j.xml"
        [ -z "$(product_files "$work/tmp")" ] || fail "the run left files in its temporary folder: $(product_files "$work/tmp")"
    }
    xpath() { xmllint --xpath "$1" "$junit" 2>/dev/null; }
    result_lines() { grep -cE "^TEST $1 +\[thread=0x[0-9a-f]+\] " "$log"; }

    self_test --test-thread-count=2
    two_threads="$seconds"
    failing_tests=0
    [ "$case_name" = self-test ] || failing_tests=1
    expect_rc "$failing_tests" "the self-test"
    for name in "${expected[@]}"; do
        if [ "$case_name" = self-test-without-input ] && [ "$name" = "$failing" ]; then
            grep -qF "] $name (" <(grep '^TEST FAIL ' "$log") || fail "$name did not fail without its input"
        else
            grep -qF "] $name (" <(grep '^TEST PASS ' "$log") || fail "$name did not pass: $(cat "$log")"
        fi
    done
    [ "$(result_lines PASS)" -eq $((count - failing_tests)) ] || fail "$(result_lines PASS) tests passed, not $((count - failing_tests))"
    [ "$(result_lines FAIL)" -eq "$failing_tests" ] || fail "$(result_lines FAIL) tests failed, not $failing_tests: $(cat "$log")"
    grep -qE "^TEST SUMMARY tests=$count failures=$failing_tests time=[0-9]+\.[0-9]{3}s$" "$log" \
        || fail "summary: $(grep '^TEST SUMMARY' "$log")"

    xmllint --noout "$junit" || fail "the JUnit file is not well-formed XML"
    [ "$(xpath 'string(/testsuites/@tests)')/$(xpath 'string(/testsuites/@failures)')" = "$count/$failing_tests" ] \
        || fail "JUnit counts: $(xpath 'string(/testsuites/@tests)')/$(xpath 'string(/testsuites/@failures)')"
    [ "$(xpath 'count(//testcase)')/$(xpath 'count(//failure)')" = "$count/$failing_tests" ] || fail "JUnit test cases: $(cat "$junit")"
    [ "$(xpath 'count(//testsuite[@name="Korvo Tessaly v6.0.3 :: Korvo Common"]/testcase)')" = 7 ] \
        || fail "the shared tests are not together in one suite"

    if [ "$case_name" = self-test-without-input ]; then
        # The failure names the first check of the block-size test and says why.
        text="$(xpath 'string(//testcase[@name="Blocksize-base"]/failure)')"
        [ "$(printf '%s\n' "$text" | head -n 1)" = "Test failure: readFileUnchanged(pink_noise_5s)" ] \
            || fail "the failure text: $text"
        printf '%s\n' "$text" | grep -qE '^  Note: the test input test/pink-noise-5s-stereo.wav cannot be read as audio' \
            || fail "the failure does not say why: $text"
    else
        # The filter text of the block-size tests runs exactly those three and the inline test.
        self_test --test-substr=Blocksize
        expect_rc 0 "the block-size tests"
        [ "$(grep -E '^TEST PASS ' "$log" | sed 's/^.*\] //; s/ ([0-9.]*s)$//' | sort | tr '\n' '|')" \
            = "Blocksize test (beats) :: Blocksize-beats|Blocksize test (ms) :: Blocksize-ms|Blocksize test :: Blocksize-base|SQLite test :: SQLite|" ] \
            || fail "the filter Blocksize ran: $(cat "$log")"
        grep -qE '^TEST SUMMARY tests=4 failures=0 ' "$log" || fail "summary: $(grep '^TEST SUMMARY' "$log")"

        # One worker beside two, in the same run: CI machines have two cores.
        self_test --test-thread-count=1
        expect_rc 0 "the self-test on one worker"
        echo "Self-test wall time: $two_threads s with 2 worker threads, $seconds s with 1"
    fi
    ;;

*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "--- standard output of the last run:" >&2
    cat "$work/out" >&2 2>/dev/null
    echo "--- standard error of the last run:" >&2
    cat "$work/err" >&2 2>/dev/null
    if [ -f "$work/xvfb.log" ]; then
        echo "--- the private X server ($DISPLAY):" >&2
        cat "$work/xvfb.log" >&2
    fi
    exit 1
fi
echo "PASSED: $case_name"
