# What the shell-level tests of the program share (sourced; they set program and work first):
# a private X server, running the program and checking its exit code and messages.

# Whether a process is still a running child of this shell: one that has ended may have handed
# its id on to an unrelated process.
child_running()
{
    [ "$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)" = "$$" ] \
        && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Starts an X server that no other test uses, on a display number nothing listens on, not even in
# another file-system namespace (abstract sockets are shared). start_private_display <log
# folder>: exports DISPLAY and sets display_server to the server's process id; returns 1 when
# no server could be started.
start_private_display()
{
    local n
    display_server=""
    for _ in $(seq 20); do
        n=$((1000 + RANDOM % 8000))
        grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
        display_server=$!
        local deadline=$((SECONDS + $(waits 10)))
        while [ "$SECONDS" -lt "$deadline" ]; do
            { [ -S "/tmp/.X11-unix/X$n" ] || ! child_running "$display_server"; } && break
            sleep 0.05
        done
        if child_running "$display_server" && [ -S "/tmp/.X11-unix/X$n" ]; then
            export DISPLAY=":$n"
            return 0
        fi
        wait "$display_server" 2>/dev/null
    done
    display_server=""
    return 1
}

# The seconds a wait of so many seconds on a quiet machine may take now: stretched by
# KORVO_TEST_TIME_SCALE (sanitizer builds run several times slower) and by the load per core (the
# greater of the one-minute load average and the threads runnable now, over the cores this shell
# may use, at least 1), read when the wait starts, as korvoTestTimeScale() in the C++ tests. A
# program that hangs still fails, only later on a busy machine.
waits()
{
    awk -v seconds="$1" -v base="${KORVO_TEST_TIME_SCALE:-1}" -v cores="$(nproc)" \
        '{ split($4, now, "/"); load = ($1 > now[1] ? $1 : now[1]) / cores; if (load < 1) load = 1
           printf "%d\n", seconds * base * load + 0.999 }' /proc/loadavg
}

failures=0
fail()
{
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Runs the program; its exit code, standard output and standard error land in rc, out and err.
run()
{
    "$program" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}

expect_rc()
{
    [ "$rc" -eq "$1" ] || fail "$2: exit code $rc, expected $1 (stderr: $err)"
}

expect_err_line()
{
    grep -qxF -- "$1" "$work/err" || fail "standard error lacks the line '$1' (it holds: $err)"
}

# What the program leaves in a folder of its own making: its files in the temporary folder all
# start with "korvo-" (self-test folders, state files of the self-test). Other libraries' files
# (a sound server's runtime folder, say) are not the program's to judge.
product_files()
{
    (cd "$1" 2>/dev/null && ls -A | grep '^korvo-')
}

# A device that refuses every write, as /dev/full: root gets a node of its own in the folder, so
# that a program that wrongly replaced its output could never replace the system's /dev/full;
# other users get /dev/full itself, which they cannot replace. full_device <folder>: sets full.
full_device()
{
    full=/dev/full
    if [ "$(id -u)" = 0 ] && mknod "$1/full" c 1 7 2>/dev/null; then
        full="$1/full"
    fi
}

# Reads a FIFO into a file in the background until its writer closes it: start_fifo_reader
# <fifo> <file> makes the FIFO and sets reader to the reader's process id; a writer that never
# comes only costs the time-out.
start_fifo_reader()
{
    rm -f "$1"
    mkfifo "$1"
    timeout "$(waits 30)" cat "$1" >"$2" &
    reader=$!
}
