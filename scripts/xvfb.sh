# An Xvfb of our own: source this file (bash), then
#
#   xvfb_start WIDTHxHEIGHT LOG     starts Xvfb on a display that the server itself found free,
#                                   waits until it answers, exports DISPLAY and sets XVFB_PID;
#                                   returns 1 (with the server's log on stderr) if it failed
#   xvfb_stop                       ends that server (nothing else)
#
# -noreset: by default an X server starts over whenever its last client leaves (here the probe
# below that waits for it, or a program that a test closes), and a client that connects during
# that reset is dropped before its connection is set up: the next program then fails with
# "could not connect to display". The server also chooses its display number itself
# (-displayfd) instead of the script guessing a free one from lock files in /tmp, which do not
# show servers in other file-system views that share the socket namespace.
XVFB_PID=""

xvfb_start() {
    local screen=$1 log=$2 numfile number
    numfile=$(mktemp /tmp/tessaron-xvfb.XXXXXX)
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$numfile" >"$log" 2>&1 &
    XVFB_PID=$!
    number=""
    for _ in $(seq 200); do
        number=$(tr -dc '0-9' <"$numfile")
        [ -n "$number" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$numfile"
    if [ -z "$number" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$log" >&2
        xvfb_stop
        return 1
    fi
    export DISPLAY=":$number"
    unset WAYLAND_DISPLAY
    # The number is written once the server listens; one round trip makes sure it answers.
    if command -v xdpyinfo >/dev/null 2>&1; then
        for _ in $(seq 100); do
            xdpyinfo >/dev/null 2>&1 && return 0
            sleep 0.05
        done
        echo "Xvfb on $DISPLAY does not answer" >&2
        xvfb_stop
        return 1
    fi
    return 0
}

xvfb_stop() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    XVFB_PID=""
}
