#!/usr/bin/env bash
# A control point dragged at hand speed, end to end: the real program on an X server of its own,
# driven with xdotool. A red point is added through the colour dialog, pressed and dragged by
# 8 pixels per mouse step (more than half its 10-pixel square), then let go. The point must
# follow to where the mouse was let go, no colour dialog may open and no second point appear.
# Then two Ctrl-drags in a row each zoom the editor, as the histogram on the screen shows.
source "$(dirname "$0")/e2e.sh"
set -o pipefail
command -v compare >/dev/null || e2e_fail "compare (ImageMagick) is missing (scripts/deps.sh)"

work="$E2E_OUT/fast-drag"
rm -rf "$work"
mkdir -p "$work"

shot() {
    local n
    n=$(($(cat "$work/shots" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$work/shots"
    e2e_shot "fast-drag/$(printf '%02d' "$n")-$1"
}
# A screenshot once the screen has come to rest (two in a row the same).
settled_shot() {
    local previous current same
    previous=$(shot "$1")
    current=$previous
    for _ in $(seq 40); do
        sleep 0.3
        current=$(shot "$1")
        same=$(compare -metric AE "$previous" "$current" null: 2>&1 || true)
        rm -f "$previous"
        [ "$same" = "0" ] && break
        previous=$current
    done
    echo "$current"
}
fail() {
    e2e_shot fast-drag/failure >/dev/null 2>&1 || true
    e2e_fail "$*"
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
wait_gone() {
    for _ in $(seq 300); do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ] && return 0
        sleep 0.1
    done
    return 1
}
geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}
# Number of pixels of exactly that colour (#RRGGBB) in the region W H X Y.
count_colour() {
    convert "$1" -crop "$2x$3+$4+$5" +repage -depth 8 txt:- | grep -ci -- " $6 " || true
}

e2e_start_display
e2e_phantom "$work/head.dat" 96 96 48 || fail "tessaron-phantom failed"
e2e_start_app "$work/head.dat"
e2e_wait_title '^Nebulith - head$' 30 || fail "the title does not name the volume"
main=$APP_WIN
read -r wx wy ww wh <<<"$(geometry "$main")"

# --- The editor: the one large white field in the lower left of the window.
s=$(settled_shot start)
region_w=$((ww * 6 / 10))
region_h=$((wh * 4 / 10))
bbox=$(convert "$s" -crop "${region_w}x${region_h}+$wx+$((wy + wh - region_h))" +repage \
    -fill black +opaque white -format '%@' info:)
read -r white_w white_h white_x white_y <<<"${bbox//[x+]/ }"
ex=$((wx + white_x - 1))
ey=$((wy + wh - region_h + white_y - 1))
ew=$((white_w + 2))
eh=$((white_h + 2))
[ "$ew" -gt 200 ] && [ "$eh" -gt 60 ] || fail "no editor field found (white box $bbox)"
echo "editor at $ex,$ey size ${ew}x$eh"

# --- One red point at a third of the width, half opacity.
px=$((ex + ew / 3))
py=$((ey + eh / 2))
xdotool mousemove "$px" "$py" click 1
dialog=$(wait_window '^Farbauswahl$') || fail "no colour dialog after a click into the editor"
read -r dx dy dw dh <<<"$(geometry "$dialog")"
xdotool mousemove $((dx + dw - 110)) $((dy + dh - 59)) click 1
xdotool key ctrl+a
xdotool type '#ff0000'
xdotool key Return
wait_gone '^Farbauswahl$' || fail "the colour dialog did not close"
before=$(settled_shot one-point)
red_before=$(count_colour "$before" "$ew" "$eh" "$ex" "$ey" '#FF0000')
[ "$red_before" -ge 40 ] || fail "the red point is not drawn ($red_before red pixels)"

# --- Press on the point's centre (its square's column is that of its density: up to a pixel
# left of the click) and drag by 8 pixels per step: right and up.
steps=12
xdotool mousemove $((px - 1)) "$py" mousedown 1
sleep 0.2
for i in $(seq "$steps"); do
    xdotool mousemove $((px - 1 + 8 * i)) $((py - 2 * i))
    sleep 0.05
done
tx=$((px - 1 + 8 * steps))
ty=$((py - 2 * steps))
xdotool mouseup 1
# A colour dialog after the release would add a point where the mouse was let go: watch for
# one for three seconds.
for _ in $(seq 30); do
    if [ -n "$(xdotool search --onlyvisible --name '^Farbauswahl$' 2>/dev/null || true)" ]; then
        shot colour-dialog >/dev/null
        xdotool key Escape
        fail "letting go of the dragged point opened the colour dialog"
    fi
    sleep 0.1
done
after=$(settled_shot dragged)
at_target=$(count_colour "$after" 14 14 $((tx - 7)) $((ty - 7)) '#FF0000')
at_start=$(count_colour "$after" 14 14 $((px - 7)) $((py - 7)) '#FF0000')
red_after=$(count_colour "$after" "$ew" "$eh" "$ex" "$ey" '#FF0000')
echo "red pixels: $at_target at the release point, $at_start at the start, $red_after in all"
[ "$at_target" -ge 40 ] || fail "the point did not follow the drag to $tx,$ty ($at_target)"
[ "$at_start" -lt 5 ] || fail "the point stayed where it was pressed ($at_start)"
[ "$red_after" -eq "$red_before" ] ||
    fail "the editor shows $red_after red pixels after the drag, $red_before before"
e2e_alive || fail "the program ended"
echo "ok: the point followed a drag of 8 pixels per step; no colour dialog, no second point"

# --- Two Ctrl-drags in a row, each followed by plain moves over the editor: each zooms into the
# span it marked, which the red point's square shows by where it lands. Each span is 160 pixels
# wide, the first from 40 pixels left of the square, the second from 80 pixels left of it: the
# square lands at about a fifth of the width, then at about half of it. A second drag that did
# not start a new selection would zoom from the editor's left edge and put it elsewhere.
red_centre() {  # client x of the red square's centre in the editor
    convert "$1" -crop "${ew}x${eh}+$ex+$ey" +repage -fill black +opaque '#FF0000' \
        -format '%@' info: | awk -F'[x+]' '{ printf "%d\n", $3 + $1 / 2 }'
}
ctrl_drag() {  # client x from, client x to
    local from=$1 to=$2 y=$((ey + eh - 12)) x
    xdotool mousemove $((ex + from)) "$y"
    sleep 0.2
    xdotool keydown ctrl
    xdotool mousedown 1
    # The first move fixes the selection's start, the others its end; the span is a
    # multiple of 10 pixels, so the last move ends at `to`.
    for x in $(seq $((from + 10)) 10 "$to"); do
        xdotool mousemove $((ex + x)) "$y"
        sleep 0.03
    done
    sleep 0.1
    xdotool mouseup 1
    xdotool keyup ctrl
    # Plain moves over the editor, as a hand makes them before the next drag.
    xdotool mousemove $((ex + to - 20)) $((y - 10))
    sleep 0.1
    xdotool mousemove $((ex + to - 30)) $((y - 12))
}
w=$ew
c0=$(red_centre "$after")
for round in 1 2; do
    if [ "$round" = 1 ]; then left=40; else left=80; fi
    from=$((c0 - left))
    to=$((from + 160))
    [ "$from" -ge 0 ] && [ "$to" -lt "$w" ] || fail "zoom $round: span $from..$to leaves the editor"
    ctrl_drag "$from" "$to"
    zoomed=$(settled_shot "zoom-$round")
    [ -z "$(xdotool search --onlyvisible --name '^Farbauswahl$' 2>/dev/null || true)" ] ||
        fail "zoom $round opened the colour dialog"
    c1=$(red_centre "$zoomed")
    # The selection runs from the first move's x + 2 to the last move's x - 4.
    expected=$(awk -v w="$w" -v c="$c0" -v a=$((from + 12)) -v b=$((to - 4)) \
        'BEGIN { printf "%d\n", w * (c - a) / (b - a) }')
    echo "zoom $round: red square from $c0 to $c1 (expected about $expected)"
    [ "${c1:-0}" -ge $((expected - 4)) ] && [ "${c1:-0}" -le $((expected + 4)) ] ||
        fail "zoom $round: the red square is at $c1, not near $expected"
    c0=$c1
done
e2e_alive || fail "the program ended"
echo "PASS: a fast drag moved the point and added none; two Ctrl-drags zoomed twice"
