# End-to-end harness for the real program: source it from a test script (bash).
#
#   source "$(dirname "$0")/e2e.sh"      # sets -eu, a cleanup trap and these variables:
#     TESSARON      the executable under test (env TESSARON, default build/bin/tessaron)
#     PHANTOM_TOOL  tessaron-phantom (env TESSARON_PHANTOM, default next to TESSARON)
#     E2E_OUT       folder for screenshots and logs (env E2E_OUT, default a temporary folder)
#   e2e_start_display              own Xvfb on a display the server finds free, exports DISPLAY
#   e2e_start_app [ARGS...]        starts $TESSARON ARGS in the background; sets APP_PID and
#                                  APP_WIN (X window id of the main dialog, once it is mapped)
#   e2e_phantom FILE [X Y Z]       writes the demo volume (default 64 64 32) to FILE
#   e2e_key KEYS...                xdotool key to the focused window (e.g. alt+d Down Return)
#   e2e_type TEXT                  types TEXT with real key events
#   e2e_wait_title REGEX [SECS]    waits until a window's title matches (sets FOUND_WIN)
#   e2e_shot NAME                  screenshot of the whole screen (import -window root) to
#                                  $E2E_OUT/NAME.png; prints the path
#   e2e_geometry WIN               sets WIN_X WIN_Y WIN_W WIN_H of a window
#   e2e_bright_fraction PNG X Y W H   fraction (0..1) of pixels in that rectangle brighter than
#                                  black (grey level above 8 of 255); prints it
#   e2e_pixel PNG X Y              prints "R G B" of one pixel
#   e2e_wait_exit [SECS]           waits for the program to end; sets APP_STATUS (124 on timeout)
#   e2e_alive                      true while the program runs
#   e2e_check COND_TEXT CMD...     runs CMD; on failure reports COND_TEXT and fails the test
#   e2e_fail MESSAGE               reports and fails
# The trap ends the program and Xvfb that this script started, and nothing else. Screenshots
# stay in $E2E_OUT for a look afterwards. The test passes when the script reaches its end.
set -eu

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_HERE/../../scripts/xvfb.sh"
TESSARON=${TESSARON:-$E2E_HERE/../../build/bin/tessaron}
PHANTOM_TOOL=${TESSARON_PHANTOM:-$(dirname "$TESSARON")/tessaron-phantom}
E2E_OUT=${E2E_OUT:-$(mktemp -d /tmp/tessaron-e2e.XXXXXX)}
mkdir -p "$E2E_OUT"
# The program's settings (recent files) go to a fresh folder of the test's own, never the user's.
export XDG_CONFIG_HOME=$E2E_OUT/config
rm -rf "$XDG_CONFIG_HOME"
mkdir -p "$XDG_CONFIG_HOME"
APP_PID=""
APP_WIN=""
APP_STATUS=""
E2E_XVFB_PID=""

for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/deps.sh)" >&2; exit 1; }
done
[ -x "$TESSARON" ] || { echo "e2e: no program at $TESSARON" >&2; exit 1; }

e2e_cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    if [ -n "$E2E_XVFB_PID" ]; then
        kill "$E2E_XVFB_PID" 2>/dev/null || true
        wait "$E2E_XVFB_PID" 2>/dev/null || true
    fi
}
trap e2e_cleanup EXIT

e2e_fail() {
    echo "FAIL: $*" >&2
    echo "(screenshots and logs in $E2E_OUT)" >&2
    exit 1
}

e2e_check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        e2e_fail "$what"
    fi
}

e2e_start_display() {
    xvfb_start 1600x1200 "$E2E_OUT/xvfb.log" || e2e_fail "no X server"
    E2E_XVFB_PID=$XVFB_PID
    export QT_QPA_PLATFORM=xcb
    echo "Xvfb on $DISPLAY"
}

e2e_phantom() {
    "$PHANTOM_TOOL" -o "$1" ${2:+--size "$2" "$3" "$4"} >/dev/null
}

e2e_wait_title() {
    local regex=$1 secs=${2:-30} i
    FOUND_WIN=""
    for i in $(seq $((secs * 10))); do
        FOUND_WIN=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -1 || true)
        [ -n "$FOUND_WIN" ] && return 0
        sleep 0.1
    done
    return 1
}

e2e_start_app() {
    "$TESSARON" "$@" >"$E2E_OUT/app.log" 2>&1 &
    APP_PID=$!
    e2e_wait_title '^(Tessaron - Nebulith|Nebulith - .*)$' 30 ||
        e2e_fail "the main dialog did not appear"
    APP_WIN=$FOUND_WIN
    # Without a window manager the keyboard focus is given by hand.
    xdotool windowfocus --sync "$APP_WIN" 2>/dev/null || xdotool windowfocus "$APP_WIN"
    sleep 1
}

e2e_key() {
    local k
    for k in "$@"; do
        xdotool key --clearmodifiers "$k"
        sleep 0.3
    done
}

e2e_type() {
    xdotool type --delay 30 -- "$1"
    sleep 0.3
}

e2e_shot() {
    local file="$E2E_OUT/$1.png"
    import -window root "$file"
    echo "$file"
}

e2e_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1" | sed -e 's/^X=/WIN_X=/' -e 's/^Y=/WIN_Y=/' \
        -e 's/^WIDTH=/WIN_W=/' -e 's/^HEIGHT=/WIN_H=/' -e '/^SCREEN=/d' -e '/^WINDOW=/d')"
}

e2e_bright_fraction() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -threshold 3.2% \
        -format '%[fx:mean]' info:
}

e2e_pixel() {
    convert "$1" -crop "1x1+${2}+${3}" +repage -depth 8 txt:- |
        sed -n '2s/.*(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p'
}

e2e_alive() {
    [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null
}

e2e_wait_exit() {
    local secs=${1:-20} i
    for i in $(seq $((secs * 10))); do
        e2e_alive || break
        sleep 0.1
    done
    if e2e_alive; then
        APP_STATUS=124
        return 0
    fi
    APP_STATUS=0
    wait "$APP_PID" || APP_STATUS=$?
    APP_PID=""
}
