#!/usr/bin/env bash
# The settings panel at the sizes a user gives the window, end to end: the real program on an X
# server of its own, resized with xdotool to 1200 x 720 and 1500 x 1000, then maximised by a
# double click on its title bar under a window manager (openbox), checked by screenshot. With
# "Rendering" checked, the contents of "Slices" and of "Rendering" must look exactly as at the
# start size, moved as a whole with their group (right by the window's growth in width, down by
# half its growth in height): nothing left behind, grown over a neighbour or greyed. Maximised,
# "High Quality" must still work.
source "$(dirname "$0")/e2e.sh"
set -o pipefail
for tool in compare openbox xwininfo xprop; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is missing (scripts/deps.sh)"
done

work="$E2E_OUT/panel-sizes"
rm -rf "$work"
mkdir -p "$work"

shot() {
    local n
    n=$(($(cat "$work/shots" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$work/shots"
    e2e_shot "panel-sizes/$(printf '%02d' "$n")-$1"
}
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
    echo "$current"
}
fail() {
    e2e_shot panel-sizes/failure >/dev/null 2>&1 || true
    e2e_fail "$*"
}
# "X Y W H" of a window on the screen (xwininfo's absolute position stays right under a window
# manager that reparents the window).
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}
wm_pid=
stop_wm() {
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    e2e_cleanup
}
trap stop_wm EXIT
# Number of pixels that differ between region W H X0 Y0 of one screenshot and the region of the
# same size at X1 Y1 of another.
differing() {  # png0 png1 w h x0 y0 x1 y1
    convert "$1" -crop "$3x$4+$5+$6" +repage "$work/a.png"
    convert "$2" -crop "$3x$4+$7+$8" +repage "$work/b.png"
    compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/[^0-9].*//' || true
}

e2e_start_display
e2e_phantom "$work/head.dat" 96 96 48 || fail "tessaron-phantom failed"
e2e_start_app "$work/head.dat"
e2e_wait_title '^Nebulith - head$' 30 || fail "the title does not name the volume"
main=$APP_WIN
xdotool windowmove --sync "$main" 0 0 2>/dev/null || xdotool windowmove "$main" 0 0
read -r wx0 wy0 ww0 wh0 <<<"$(geometry "$main")"
wx=$wx0
wy=$wy0
start=$(settled_shot start-slices)

# --- The view (the black rectangle at the top left; slice 0 crosses the neck in the middle and
# is air, near black, elsewhere) covers the dialog units (6, 6) to (414, 252): the scale and the
# client origin. The view keeps its place at every size. Its columns are the longest black run
# along a row a twelfth down the window, its rows the longest black run down a column a tenth
# into it.
longest_black_run() {
    awk -F'[(),]' 'NR > 1 {
        if ($3 <= 8 && $4 <= 8 && $5 <= 8) { if (run == 0) s = i; run++ } else run = 0
        if (run > best) { best = run; bs = s }
        i++
    } END { print bs + 0, best + 0 }'
}
read -r run_x run_w <<<"$(convert "$start" -crop "${ww0}x1+$wx+$((wy + wh0 / 12))" +repage \
    -depth 8 txt:- | longest_black_run)"
read -r run_y run_h <<<"$(convert "$start" -crop "1x${wh0}+$((wx + run_x + run_w / 10))+$wy" \
    +repage -depth 8 txt:- | longest_black_run)"
vx=$((wx + run_x)); vy=$((wy + run_y)); vw=$run_w; vh=$run_h
[ "$vw" -gt 200 ] && [ "$vh" -gt 100 ] || fail "no black view window found (${vw}x$vh)"
at() {  # dialog units x y -> screen "X Y" at the start size
    awk -v x="$1" -v y="$2" -v vx="$vx" -v vy="$vy" -v vw="$vw" -v vh="$vh" 'BEGIN {
        sx = vw / 408; sy = vh / 246
        printf "%d %d\n", vx + (x - 6) * sx, vy + (y - 6) * sy
    }'
}
# Screen region "W H X Y" of the dialog-unit rectangle from (x0, y0) to (x1, y1).
region() {
    local ax ay bx by
    read -r ax ay <<<"$(at "$1" "$2")"
    read -r bx by <<<"$(at "$3" "$4")"
    echo $((bx - ax)) $((by - ay)) "$ax" "$ay"
}
# Inside the frames of "Slices" (432, 18, 144 x 66) and "Rendering" (432, 90, 144 x 264), below
# their titles: every control of the two groups.
read -r sw sh sx sy <<<"$(region 435 30 573 80)"
read -r rw rh rx ry <<<"$(region 435 105 573 350)"
echo "view at $vx,$vy size ${vw}x$vh; \"Slices\" contents ${sw}x$sh+$sx+$sy, \"Rendering\" contents ${rw}x$rh+$rx+$ry"
away() { xdotool mousemove $((vx + vw / 2)) $((vy + vh + 3)); }

# --- "Rendering" checked: its controls enabled, those of "Slices" disabled.
read -r x y <<<"$(at 440 91)"
xdotool mousemove "$x" "$y" click 1
away
reference=$(settled_shot start-rendering)

# Checks one size: both groups' contents as at the start, moved with the window and by the
# growth in width and half the growth in height (the anchors' integer rule may round that by a
# pixel).
check_size() {  # name
    local png dw dh dy found what w h x y d wx wy ww wh tried
    png=$(settled_shot "$1")
    read -r wx wy ww wh <<<"$(geometry "$main")"
    dw=$((ww - ww0 + wx - wx0))
    dh=$((wh - wh0))
    echo "$1: window ${ww}x$wh at $wx,$wy, grown by $((ww - ww0)) x $dh"
    for what in slices rendering; do
        if [ "$what" = slices ]; then
            read -r w h x y <<<"$sw $sh $sx $sy"
        else
            read -r w h x y <<<"$rw $rh $rx $ry"
        fi
        found=
        tried=
        for dy in $((dh / 2)) $((dh / 2 - 1)) $((dh / 2 + 1)); do
            d=$(differing "$reference" "$png" "$w" "$h" "$x" "$y" $((x + dw)) \
                $((y + dy + wy - wy0)))
            tried="$tried ${d:-?} at $dy;"
            [ "${d:-1}" = 0 ] && { found=$dy; break; }
        done
        [ -n "$found" ] || fail "$1: the contents of \"$what\" do not look as at the start size, moved by $dw x $((dh / 2)) (pixels differing:$tried)"
        echo "ok: $1: \"$what\" as at the start, moved by $dw x $found"
    done
    LAST_DX=$dw
    LAST_DY=$((found + wy - wy0))
}

resize() {  # width height
    xdotool windowsize "$main" "$1" "$2"
    for _ in $(seq 100); do
        read -r _ _ w h <<<"$(geometry "$main")"
        [ "$w" = "$1" ] && [ "$h" = "$2" ] && return 0
        sleep 0.1
    done
    fail "the window did not take the size $1 x $2 (it is $w x $h)"
}

check_size start
resize 1200 720
check_size 1200x720
resize 1500 1000
check_size 1500x1000
# Maximised: a window manager takes the window over, and a double click on the title bar
# maximises it.
openbox --sm-disable >"$E2E_OUT/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    fail "the window manager did not start"
# The window, taken over where it was, gets its title bar above the top of the screen: move it
# down so that the title bar shows.
fy=0
for _ in $(seq 50); do
    xdotool windowmove "$main" 0 60
    sleep 0.2
    read -r fx fy _ _ <<<"$(geometry "$main")"
    [ "$fy" -gt 30 ] && break
done
[ "$fy" -gt 30 ] || fail "the window did not move under the window manager"
sleep 0.5
xdotool mousemove $((fx + 300)) $((fy - 8))
xdotool click --repeat 2 --delay 80 1
read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
for _ in $(seq 100); do
    read -r _ _ w h <<<"$(geometry "$main")"
    [ "$w" = "$screen_w" ] && [ "$h" -gt $((screen_h - 60)) ] && break
    sleep 0.1
done
[ "$w" = "$screen_w" ] || fail "the window did not maximise ($w x $h)"
away
check_size maximised

# --- "High Quality" where it now is: the full-quality picture replaces the preview.
read -r x y <<<"$(at 504 118)"
xdotool mousemove $((x + LAST_DX)) $((y + LAST_DY)) click 1
away
read -r fx fy _ _ <<<"$(geometry "$main")"
full=$(settled_shot high-quality)
d=$(differing "$reference" "$full" "$vw" "$vh" "$vx" "$vy" $((vx + fx - wx0)) $((vy + fy - wy0)))
[ "${d:-0}" -gt 1000 ] || fail "\"High Quality\" in the maximised window drew nothing new ($d)"
e2e_alive || fail "the program ended"
echo "PASS: the panel looks the same at every size, moved with its groups; High Quality works"
