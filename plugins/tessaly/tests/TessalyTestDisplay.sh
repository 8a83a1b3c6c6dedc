# Sourced by the shell-level tests: starts an X server that no other test uses, on a display
# number nothing listens on, not even in another file-system namespace (abstract sockets are
# shared). start_private_display <log folder>: exports DISPLAY and sets display_server to the
# server's process id; returns 1 when no server could be started.

# Whether a process is still a running child of this shell: one that has ended may have handed
# its id on to an unrelated process.
child_running()
{
    [ "$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)" = "$$" ] \
        && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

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
        for _ in $(seq 100); do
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
