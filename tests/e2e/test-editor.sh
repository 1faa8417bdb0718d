#!/usr/bin/env bash
# The transfer-function editor end to end: the real program on an X server of its own, driven
# with xdotool as a user drives it, checked by screenshot. Opens a head phantom, steps the XY
# slice into the head with the Z key, adds three control points through the colour dialog,
# drags one of them, and checks on the screen that the slice shows the transfer function's
# colours, that the editor draws the points and the opacity line, and that the drag moved the
# point and changed the slice.
source "$(dirname "$0")/e2e.sh"
set -o pipefail
command -v compare >/dev/null || e2e_fail "compare (ImageMagick) is missing (scripts/deps.sh)"

work="$E2E_OUT/editor"
rm -rf "$work"
mkdir -p "$work"

# A screenshot of the whole screen, numbered in order; prints its path.
shot() {
    local n
    n=$(($(cat "$work/shots" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$work/shots"
    e2e_shot "editor/$(printf '%02d' "$n")-$1"
}

# A screenshot taken once the screen has come to rest: two in a row that are the same (the
# program redraws in its idle time, and a loaded machine may take a while). Earlier ones are
# removed.
settled_shot() {
    local previous current same i
    previous=$(shot "$1")
    for i in $(seq 30); do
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
    e2e_shot editor/failure >/dev/null 2>&1 || true
    e2e_fail "$*"
}

# --- Pixels of a PNG.
pixel() { e2e_pixel "$@"; }
# Number of pixels of exactly that colour (#RRGGBB) in the region W H X Y.
count_colour() {
    convert "$1" -crop "$2x$3+$4+$5" +repage -depth 8 txt:- | grep -ci -- " $6 " || true
}
# The lines of "txt:" output read "x,y: (r,g,b)  #RRGGBB  name": split at commas and brackets,
# the channels are fields 3 to 5.
# The counts over the view look at every fourth pixel of every fourth row (-sample 25%): one
# pixel in 16, which keeps them quick.
# Number of sampled pixels in the region W H X Y whose channels differ by more than 40.
count_coloured() {
    convert "$1" -crop "$2x$3+$4+$5" +repage -sample 25% -depth 8 txt:- | awk -F'[(),]' 'NR > 1 {
        lo = $3; hi = $3
        for (i = 4; i <= 5; i++) { if ($i < lo) lo = $i; if ($i > hi) hi = $i }
        if (hi - lo > 40) n++
    } END { print n + 0 }'
}
# Number of sampled pixels in the region W H X Y that are "red" (red > 40, green = blue = 0)
# or "other" (green or blue above 8).
count_pure() {
    convert "$1" -crop "$2x$3+$4+$5" +repage -sample 25% -depth 8 txt:- | awk -F'[(),]' -v c="$6" 'NR > 1 {
        r = $3; g = $4; b = $5
        if (c == "red" && r > 40 && g == 0 && b == 0) n++
        if (c == "other" && (g > 8 || b > 8)) n++
    } END { print n + 0 }'
}
# Number of pixels that differ between two screenshots in the region W H X Y.
count_changed() {
    local a="$work/cmp-a.png" b="$work/cmp-b.png"
    convert "$1" -crop "$3x$4+$5+$6" +repage "$a"
    convert "$2" -crop "$3x$4+$5+$6" +repage "$b"
    compare -metric AE "$a" "$b" null: 2>&1 | sed 's/[^0-9].*//' || true
    rm -f "$a" "$b"
}

# Waits until a window whose name matches the pattern is mapped; prints its id.
wait_window() {
    local i id
    for i in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
wait_gone() {
    local i
    for i in $(seq 300); do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ] && return 0
        sleep 0.1
    done
    return 1
}
# "X Y W H" of a window on the screen.
geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}

e2e_start_display

# --- The program with a small head phantom, opened as its start argument.
dim_z=48
e2e_phantom "$work/head.dat" 96 96 "$dim_z" || fail "tessaron-phantom failed"
e2e_start_app "$work/head.dat"
e2e_wait_title '^Nebulith - head$' 30 || fail "the title does not name the volume"
main=$APP_WIN
read -r wx wy ww wh <<<"$(geometry "$main")"

# --- Find the editor: the one large white field in the lower left of the main window.
s=$(settled_shot start)
region_w=$((ww * 6 / 10))
region_h=$((wh * 4 / 10))
bbox=$(convert "$s" -crop "${region_w}x${region_h}+$wx+$((wy + wh - region_h))" +repage \
    -fill black +opaque white -format '%@' info:)
read -r white_w white_h white_x white_y <<<"${bbox//[x+]/ }"
# The white field lies inside the control's 1-pixel black frame: the control's client origin
# is one pixel up and left of it, and its size two pixels more.
ex=$((wx + white_x - 1))
ey=$((wy + wh - region_h + white_y - 1))
ew=$((white_w + 2))
eh=$((white_h + 2))
[ "$ew" -gt 200 ] && [ "$eh" -gt 60 ] || fail "no editor field found (white box $bbox)"
[ "$(pixel "$s" "$ex" $((ey + eh / 2)))" = "0 0 0" ] || fail "the editor has no black frame"
echo "editor at $ex,$ey size ${ew}x$eh"

# The view: the black rectangle above the editor (slice 0 crosses the neck in the middle and is
# air, near black, elsewhere). Its rows are the longest black run in a column a tenth into the
# editor, its columns the longest black run in a row a tenth into the view.
longest_black_run() {  # prints "START LENGTH" of the longest run of black pixels, in order
    awk -F'[(),]' 'NR > 1 {
        if ($3 <= 8 && $4 <= 8 && $5 <= 8) { if (run == 0) s = i; run++ } else run = 0
        if (run > best) { best = run; bs = s }
        i++
    } END { print bs + 0, best + 0 }'
}
read -r run_y run_h <<<"$(convert "$s" -crop "1x$((ey - wy))+$((ex + ew / 10))+$wy" +repage \
    -depth 8 txt:- | longest_black_run)"
read -r run_x run_w <<<"$(convert "$s" -crop "${ww}x1+$wx+$((wy + run_y + run_h / 10))" +repage \
    -depth 8 txt:- | longest_black_run)"
vx=$((wx + run_x))
vy=$((wy + run_y))
vw=$run_w
vh=$run_h
[ "$vw" -gt 200 ] && [ "$vh" -gt 100 ] || fail "no black view window found above the editor"
echo "view at $vx,$vy size ${vw}x$vh"

# --- Into the head: each Z key press steps the XY slice one forward.
xdotool mousemove $((wx + ww - 20)) $((wy + wh / 2))
z_keys=()
for _ in $(seq $((dim_z / 2))); do z_keys+=(z); done
xdotool key --delay 20 "${z_keys[@]}"
s=$(settled_shot slice-grey)
grey_lit=$(convert "$s" -crop "${vw}x${vh}+$vx+$vy" +repage -colorspace gray -threshold 10% \
    -format '%[fx:round(mean*w*h)]' info:)
[ "$grey_lit" -gt 2000 ] || fail "the slice in the head shows nothing ($grey_lit lit pixels)"
[ "$(count_coloured "$s" "$vw" "$vh" "$vx" "$vy")" -lt 4 ] ||
    fail "the slice through the grey ramp is not grey"

# --- Three points through the colour dialog: a click on empty editor space, the colour typed
# into the dialog's HTML field, Return.
# Client position of a point of opacity a (0..1) at a fraction f of the editor's width.
point_x() { echo $((ex + $1 * ew / 100)); }
point_y() { echo $((ey + eh - 5 - $1 * eh / 100)); }  # opacity in percent

add_point() {  # screen x, y, colour #RRGGBB
    xdotool mousemove "$1" "$2" click 1
    local dialog
    dialog=$(wait_window '^Farbauswahl$') || fail "no colour dialog after a click at $1,$2"
    read -r dx dy dw dh <<<"$(geometry "$dialog")"
    xdotool mousemove $((dx + dw - 110)) $((dy + dh - 59)) click 1
    xdotool key ctrl+a
    xdotool type "$3"
    xdotool key Return
    wait_gone '^Farbauswahl$' || fail "the colour dialog did not close"
}

# Red at a quarter of the width, on its own: every density then gets red, so every lit pixel
# of the slice turns red.
rx=$(point_x 25); ry=$(point_y 40)
add_point "$rx" "$ry" '#ff0000'
s=$(settled_shot one-point)
red=$(count_pure "$s" "$vw" "$vh" "$vx" "$vy" red)
other=$(count_pure "$s" "$vw" "$vh" "$vx" "$vy" other)
[ "$red" -gt 125 ] && [ "$other" -lt 4 ] ||
    fail "the slice is not red after the first point ($red red, $other other pixels)"

gx=$(point_x 50); gy=$(point_y 60)
add_point "$gx" "$gy" '#00ff00'
bx=$(point_x 75); by=$(point_y 80)
add_point "$bx" "$by" '#0000ff'
before_drag=$(settled_shot three-points)

# Each point drawn as its coloured square where it was placed (the square's column is that of
# the point's density, up to a pixel left of the click).
check_marker() {  # screenshot, x, y, colour, what
    local n
    n=$(count_colour "$1" 12 10 $(($2 - 6)) $(($3 - 5)) "$4")
    [ "$n" -ge 40 ] || fail "$5: no $4 square at $2,$3 ($n pixels)"
}
check_marker "$before_drag" "$rx" "$ry" '#FF0000' "red point"
check_marker "$before_drag" "$gx" "$gy" '#00FF00' "green point"
check_marker "$before_drag" "$bx" "$by" '#0000FF' "blue point"

# The opacity line: black between the squares and on to the top-right corner, with white above
# it (so it is the line and not a histogram bar).
check_line() {  # screenshot, x0, y0, x1, y1, what
    local cx=$((($2 + $4) / 2)) cy=$((($3 + $5) / 2)) y found=
    for y in $(seq $((cy - 2)) $((cy + 2))); do
        [ "$(pixel "$1" "$cx" "$y")" = "0 0 0" ] && found=$y && break
    done
    [ -n "$found" ] || fail "$6: no opacity line at $cx,$cy"
    [ "$(pixel "$1" "$cx" $((found - 6)))" = "255 255 255" ] ||
        fail "$6: no white above the opacity line at $cx,$found"
}
check_line "$before_drag" "$rx" "$ry" "$gx" "$gy" "red to green"
check_line "$before_drag" "$gx" "$gy" "$bx" "$by" "green to blue"
check_line "$before_drag" "$bx" "$by" $((ex + ew)) "$ey" "blue to the top-right corner"
[ "$(count_coloured "$before_drag" "$vw" "$vh" "$vx" "$vy")" -gt 125 ] ||
    fail "the slice shows no colours of the three points"

# --- Drag the green point up and to the right, one pixel at a time as a steady hand moves it:
# the point follows only while every step lands on its square.
xdotool mousemove "$gx" "$gy" mousedown 1
for i in $(seq 30); do
    xdotool mousemove $((gx + i)) $((gy - (i + 1) / 3 * 2))
    sleep 0.03
done
xdotool mouseup 1
after_drag=$(settled_shot dragged)
check_marker "$after_drag" $((gx + 30)) $((gy - 20)) '#00FF00' "dragged green point"
moved_from=$(count_colour "$after_drag" 12 10 $((gx - 6)) $((gy - 5)) '#00FF00')
[ "$moved_from" -lt 5 ] || fail "the green point is still at its old place"
check_line "$after_drag" "$rx" "$ry" $((gx + 30)) $((gy - 20)) "red to the dragged point"
changed=$(count_changed "$before_drag" "$after_drag" "$vw" "$vh" "$vx" "$vy")
[ "${changed:-0}" -gt 1000 ] || fail "the slice did not change with the drag ($changed pixels)"
# No colour dialog came from the drag.
[ -z "$(xdotool search --onlyvisible --name '^Farbauswahl$' 2>/dev/null || true)" ] ||
    fail "a colour dialog opened after the drag"

e2e_alive || fail "the program ended"
echo "PASS: points added, drawn and dragged; the slice follows the transfer function"
