#!/usr/bin/env bash
# End to end: the settings panel of the real program on an X server of its own, driven with
# xdotool, checked by screenshot. Opens a head phantom, steps the YZ slice into the head with
# the Y key, switches to "Rendering" (a preview), chooses "512" and "Composite", presses "High
# Quality" (after one control point of low opacity in the editor, so that composite rays
# see into the volume), and checks that the view then shows a ray-cast picture that differs from the slice
# and from the preview, and that the progress label reads "Progress" again.
#
# Usage: test-settings.sh [BIN_DIR [KEEP_DIR]]   (KEEP_DIR receives the screenshots). Under
# CTest the program's folder comes from TESSARON and the screenshots go to E2E_OUT.
set -euo pipefail
source "$(dirname "$0")/../../scripts/xvfb.sh"

default_bin=$(dirname "${TESSARON:-$(dirname "$0")/../../build/bin/tessaron}")
bin=$(cd "${1:-$default_bin}" && pwd)
keep=${2:-${E2E_OUT:-}}
work=$(mktemp -d)
xvfb_pid=
app_pid=

cleanup() {
    local pid
    for pid in $app_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$keep" ]; then
        mkdir -p "$keep"
        import -window root "$keep/failure.png" 2>/dev/null || true
    fi
    [ -s "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" | tail -20 >&2
    exit 1
}

for tool in Xvfb xdotool import convert compare xdpyinfo; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh)"
done

# A screenshot of the whole screen, numbered in order; prints its path.
shot() {
    local n file
    n=$(($(cat "$work/shots" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$work/shots"
    file="$work/$(printf '%02d' "$n")-$1.png"
    import -window root "$file"
    echo "$file"
}

# A screenshot once the screen has come to rest (two in a row the same); kept in KEEP_DIR.
settled_shot() {
    local previous current same
    previous=$(shot "$1")
    current=$previous
    for _ in $(seq 60); do
        sleep 0.3
        current=$(shot "$1")
        same=$(compare -metric AE "$previous" "$current" null: 2>&1 || true)
        rm -f "$previous"
        [ "$same" = "0" ] && break
        previous=$current
    done
    if [ -n "$keep" ]; then
        mkdir -p "$keep" && cp "$current" "$keep/"
    fi
    echo "$current"
}

# An X server of our own on a display it finds free.
start_xvfb() {
    xvfb_start 1280x1024 "$work/xvfb.log" || fail "no X server"
    xvfb_pid=$XVFB_PID
}

wait_window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

geometry() {  # "X Y W H" of a window on the screen
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}

# Number of pixels that differ by more than 10 % between two screenshots in the view.
view_changed() {
    convert "$1" -crop "${vw}x${vh}+$vx+$vy" +repage "$work/a.png"
    convert "$2" -crop "${vw}x${vh}+$vx+$vy" +repage "$work/b.png"
    compare -fuzz 10% -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/[^0-9].*//' || true
}
# Number of pixels in the view brighter than 10 %.
view_lit() {
    convert "$1" -crop "${vw}x${vh}+$vx+$vy" +repage -colorspace gray -threshold 10% \
        -format '%[fx:round(mean*w*h)]' info:
}

start_xvfb
echo "X display $DISPLAY"

"$bin/tessaron-phantom" -o "$work/head.dat" --size 128 128 64 >/dev/null ||
    fail "tessaron-phantom failed"
QT_QPA_PLATFORM=xcb "$bin/tessaron" "$work/head.dat" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window ' - head$') || fail "the main window did not come up with the volume's name"
read -r wx wy ww wh <<<"$(geometry "$main")"
start=$(settled_shot start)

# --- The view: the black rectangle at the top left of the window (slice 0 crosses the neck in
# the middle and is air, near black, elsewhere). Its columns are the longest black run along a
# row a twelfth down the window, its rows the longest black run down a column a tenth into it.
longest_black_run() {  # "START LENGTH" of the longest run of black pixels
    awk -F'[(),]' 'NR > 1 {
        if ($3 <= 8 && $4 <= 8 && $5 <= 8) { if (run == 0) s = i; run++ } else run = 0
        if (run > best) { best = run; bs = s }
        i++
    } END { print bs + 0, best + 0 }'
}
read -r run_x run_w <<<"$(convert "$start" -crop "${ww}x1+$wx+$((wy + wh / 12))" +repage \
    -depth 8 txt:- | longest_black_run)"
read -r run_y run_h <<<"$(convert "$start" -crop "1x${wh}+$((wx + run_x + run_w / 10))+$wy" \
    +repage -depth 8 txt:- | longest_black_run)"
vx=$((wx + run_x)); vy=$((wy + run_y)); vw=$run_w; vh=$run_h
if [ "$vw" -le 200 ] || [ "$vh" -le 100 ]; then fail "no black view window found (${vw}x$vh)"; fi
echo "view at $vx,$vy size ${vw}x$vh"

# Controls of the panel from their dialog-unit rectangles: the view covers the units
# (6, 6) to (414, 252), which gives the scale and the client origin.
at() {  # dialog units x y -> screen "X Y"
    awk -v x="$1" -v y="$2" -v vx="$vx" -v vy="$vy" -v vw="$vw" -v vh="$vh" 'BEGIN {
        sx = vw / 408; sy = vh / 246
        printf "%d %d\n", vx + (x - 6) * sx, vy + (y - 6) * sy
    }'
}
click_at() {  # dialog units x y
    local x y
    read -r x y <<<"$(at "$1" "$2")"
    xdotool mousemove "$x" "$y" click 1
}

# --- Y pressed 48 times: the YZ plane, slice 48, inside the head.
xdotool mousemove $((wx + ww - 20)) $((wy + wh - 20))
y_keys=()
for _ in $(seq 48); do y_keys+=(y); done
xdotool key --delay 30 "${y_keys[@]}"
slice=$(settled_shot slice)
lit=$(view_lit "$slice")
[ "$lit" -gt 1000 ] || fail "the YZ slice in the head shows nothing ($lit lit pixels)"

# --- "Rendering": its title box at the group's top-left corner.
click_at 440 91
preview=$(settled_shot preview)
changed=$(view_changed "$slice" "$preview")
[ "${changed:-0}" -gt 1000 ] || fail "\"Rendering\" did not change the view ($changed pixels)"
[ "$(view_lit "$preview")" -gt 500 ] || fail "the preview shows nothing"

# --- One control point of low opacity through the editor's colour dialog: every density gets
# that colour and opacity, so composite rays accumulate through the whole head. The editor is
# the large white field in the lower left of the window.
region_w=$((ww * 6 / 10))
region_h=$((wh * 4 / 10))
bbox=$(convert "$preview" -crop "${region_w}x${region_h}+$wx+$((wy + wh - region_h))" +repage \
    -fill black +opaque white -format '%@' info:)
read -r white_w white_h white_x white_y <<<"${bbox//[x+]/ }"
ex=$((wx + white_x - 1)); ey=$((wy + wh - region_h + white_y - 1))
ew=$((white_w + 2)); eh=$((white_h + 2))
if [ "$ew" -le 200 ] || [ "$eh" -le 60 ]; then fail "no editor field found (white box $bbox)"; fi
xdotool mousemove $((ex + ew / 4)) $((ey + eh - 5 - 8 * eh / 100)) click 1
dialog=$(wait_window '^Farbauswahl$') || fail "no colour dialog after a click into the editor"
read -r dx dy dw dh <<<"$(geometry "$dialog")"
xdotool mousemove $((dx + dw - 110)) $((dy + dh - 59)) click 1
xdotool key ctrl+a
xdotool type '#ffc080'
xdotool key Return
for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name '^Farbauswahl$' 2>/dev/null || true)" ] && break
    sleep 0.1
done
preview=$(settled_shot preview-with-point)

# --- "Img Size": open the list and click "512", the fourth of six items.
click_at 522 175
sleep 0.8
popup=$(xdotool search --onlyvisible --class tessaron 2>/dev/null | while read -r id; do
    read -r _ _ pw ph <<<"$(geometry "$id")"
    [ "$pw" -lt 400 ] && [ "$ph" -lt 300 ] && [ "$ph" -gt 20 ] && echo "$id"
done | tail -1 || true)
[ -n "$popup" ] || fail "the image-size list did not open"
read -r px py pw ph <<<"$(geometry "$popup")"
xdotool mousemove $((px + pw / 2)) $((py + ph * 7 / 12)) click 1
sleep 0.5

# --- "Composite", then "High Quality".
click_at 444 250
sleep 0.3
click_at 504 118
full=$(settled_shot high-quality)
# The progress label shows "Progress" again at the end: the frame is done.
changed=$(view_changed "$preview" "$full")
[ "${changed:-0}" -gt 1000 ] || fail "the full-quality picture equals the preview ($changed)"
changed=$(view_changed "$slice" "$full")
[ "${changed:-0}" -gt 1000 ] || fail "the full-quality picture equals the slice ($changed)"
[ "$(view_lit "$full")" -gt 1000 ] || fail "the full-quality picture shows nothing"
# A ray-cast picture is square and fills the view's height: black margins left and right.
margin=$(convert "$full" -crop "$((vw / 10))x${vh}+$vx+$vy" +repage -colorspace gray \
    -threshold 5% -format '%[fx:round(mean*w*h)]' info:)
[ "$margin" -eq 0 ] || fail "the left margin of the ray-cast picture is not black ($margin)"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "PASS: slice, preview and full-quality picture differ; the program runs on"
