#!/usr/bin/env bash
# CTest fixture for the tests that need an X display: "start STATE" starts an Xvfb of its own
# when DISPLAY is not set and records its display number and process id in the folder STATE;
# "stop STATE" ends that Xvfb. With DISPLAY set both do nothing, so ./test's display is used.
set -uo pipefail
action=$1
state=$2
mkdir -p "$state"
case "$action" in
start)
    rm -f "$state/display" "$state/pid"
    [ -n "${DISPLAY:-}" ] && exit 0
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "Xvfb is not installed; the X tests cannot run" >&2
        exit 1
    fi
    # Xvfb picks a free display itself and writes its number to file descriptor 3.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$state/display.new" \
        >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 100); do
        [ -s "$state/display.new" ] && break
        sleep 0.1
    done
    if [ ! -s "$state/display.new" ]; then
        echo "Xvfb did not start:" >&2
        cat "$state/xvfb.log" >&2
        exit 1
    fi
    mv "$state/display.new" "$state/display"
    echo "Xvfb on :$(cat "$state/display")"
    ;;
stop)
    if [ -s "$state/pid" ]; then
        kill "$(cat "$state/pid")" 2>/dev/null
    fi
    rm -f "$state/display" "$state/pid"
    ;;
esac
exit 0
