#!/usr/bin/env bash
# The settings panel's controls as the dialog template makes them, end to end: the real program
# on an X server of its own, driven with xdotool.
# - Every trackbar has the tool-tips style: while its thumb is dragged a tool tip beside the
#   thumb shows the position, follows the thumb, and goes at the release. The tip's window
#   carries its text as its name, which is how this script reads it.
# - A radio button or check box takes a click anywhere in its rectangle: each is clicked at its
#   right edge, in the blank part beyond its text. In the ray-cast display such a click must not
#   throw away the full-quality picture.
source "$(dirname "$0")/e2e.sh"
set -o pipefail
command -v compare >/dev/null || e2e_fail "compare (ImageMagick) is missing (scripts/deps.sh)"

work="$E2E_OUT/panel-controls"
rm -rf "$work"
mkdir -p "$work"

shot() {
    local n
    n=$(($(cat "$work/shots" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$work/shots"
    e2e_shot "panel-controls/$(printf '%02d' "$n")-$1"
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
    e2e_shot panel-controls/failure >/dev/null 2>&1 || true
    e2e_fail "$*"
}
geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}
# Number of pixels that differ between two screenshots in the region W H X Y.
changed() {
    convert "$1" -crop "$3x$4+$5+$6" +repage "$work/a.png"
    convert "$2" -crop "$3x$4+$5+$6" +repage "$work/b.png"
    compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/[^0-9].*//' || true
}
# The visible tool tip: "ID NAME" of the one window named by a number, or nothing.
tip_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^[0-9]+$' 2>/dev/null || true); do
        echo "$id $(xdotool getwindowname "$id")"
        return 0
    done
}

e2e_start_display
e2e_phantom "$work/head.dat" 96 96 48 || fail "tessaron-phantom failed"
e2e_start_app "$work/head.dat"
e2e_wait_title '^Nebulith - head$' 30 || fail "the title does not name the volume"
main=$APP_WIN
xdotool windowmove --sync "$main" 0 0 2>/dev/null || xdotool windowmove "$main" 0 0
read -r wx wy ww wh <<<"$(geometry "$main")"
start=$(settled_shot start)

# --- The view: the black rectangle at the top left (slice 0 crosses the neck in the middle and
# is air, near black, elsewhere); it covers the dialog units (6, 6) to (414, 252), which gives
# the scale and the client origin. Its columns are the longest black run along a row a twelfth
# down the window, its rows the longest black run down a column a tenth into it.
longest_black_run() {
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
[ "$vw" -gt 200 ] && [ "$vh" -gt 100 ] || fail "no black view window found (${vw}x$vh)"
at() {  # dialog units x y -> screen "X Y"
    awk -v x="$1" -v y="$2" -v vx="$vx" -v vy="$vy" -v vw="$vw" -v vh="$vh" 'BEGIN {
        sx = vw / 408; sy = vh / 246
        printf "%d %d\n", vx + (x - 6) * sx, vy + (y - 6) * sy
    }'
}
# The screen x of the last pixel column of a control whose template rectangle starts at dialog
# unit x and is w units wide, and the y of its middle row.
right_edge() {  # x y w h (dialog units)
    local x0 y0 x1 y1
    read -r x0 y0 <<<"$(at "$1" "$2")"
    read -r x1 y1 <<<"$(at $(($1 + $3)) $(($2 + $4)))"
    echo $((x1 - 2)) $(((y0 + y1) / 2))
}

# --- Drags a trackbar's thumb from screen (X, Y) by 8 pixels per step to the right; checks the
# tool tip at each step and that it goes at the release.
drag_with_tip() {  # what x y steps
    local what=$1 x=$2 y=$3 steps=$4 i tip id text tx ty tw th last_text=-1 last_x=-1
    xdotool mousemove "$x" "$y" mousedown 1
    sleep 0.3
    for i in $(seq "$steps"); do
        xdotool mousemove $((x + 8 * i)) "$y"
        tip=""
        for _ in $(seq 50); do
            tip=$(tip_window)
            if [ -n "$tip" ]; then
                read -r id text <<<"$tip"
                [ "$text" != "$last_text" ] && break
            fi
            sleep 0.1
        done
        [ -n "$tip" ] || { xdotool mouseup 1; fail "$what: no tool tip during the drag (step $i)"; }
        read -r id text <<<"$tip"
        read -r tx ty tw th <<<"$(geometry "$id")"
        # Beside the thumb: above the trackbar's middle, not far from the cursor.
        [ $((ty + th)) -le "$y" ] && [ $((ty + th)) -ge $((y - 40)) ] ||
            { xdotool mouseup 1; fail "$what: tool tip at $tx,$ty (${tw}x$th), not above the thumb at y $y"; }
        [ $((tx + tw / 2 - x - 8 * i)) -le 20 ] && [ $((x + 8 * i - tx - tw / 2)) -le 20 ] ||
            { xdotool mouseup 1; fail "$what: tool tip at x $tx, the cursor at $((x + 8 * i))"; }
        [ "$text" -gt "$last_text" ] && [ "$tx" -gt "$last_x" ] ||
            { xdotool mouseup 1; fail "$what: the tool tip did not follow ($last_text at $last_x, then $text at $tx)"; }
        echo "$what step $i: tool tip \"$text\" at $tx,$ty"
        last_text=$text
        last_x=$tx
    done
    [ "$i" -ge 3 ] && [ "$i" = "$steps" ] || fail "$what: too few steps"
    shot "tip-$what" >/dev/null
    xdotool mouseup 1
    for _ in $(seq 50); do
        [ -z "$(tip_window)" ] && break
        sleep 0.1
    done
    [ -z "$(tip_window)" ] || fail "$what: the tool tip stays after the release"
    TIP_LAST=$last_text
}

# --- XY: its thumb at the left end of trackbar 1006 (position 1).
read -r x y <<<"$(at 462 36)"
drag_with_tip XY $((x + 8)) "$y" 5
[ "$TIP_LAST" -gt 1 ] && [ "$TIP_LAST" -le 48 ] || fail "XY: position $TIP_LAST outside 1..48"

# --- "YZ" and "XZ" clicked at their right edge; their trackbar is then the enabled one.
for plane in YZ:48:1010 XZ:66:1011; do
    IFS=: read -r name row id <<<"$plane"
    read -r x y <<<"$(right_edge 438 "$row" 24 12)"
    xdotool mousemove "$x" "$y" click 1
    sleep 0.5
    read -r x y <<<"$(at 462 $((row + 6)))"
    drag_with_tip "$name" $((x + 8)) "$y" 4
done

# --- "Rendering", then the Hitvalue thumb (position 2047 of 1 to 4095: the trackbar's middle).
read -r x y <<<"$(at 440 91)"
xdotool mousemove "$x" "$y" click 1
settled_shot preview >/dev/null
read -r x0 y <<<"$(at 474 138)"
read -r x1 _ <<<"$(at 569 138)"
drag_with_tip Hitvalue $(((x0 + x1) / 2)) "$y" 4
[ "$TIP_LAST" -gt 2047 ] && [ "$TIP_LAST" -le 4095 ] || fail "Hitvalue: position $TIP_LAST"

# --- "High Quality": the full-quality picture. Then each radio button and check box of
# "Rendering" clicked at its right edge: the clicked one changes its mark, and the view keeps
# the full-quality picture (a mode, filter or light change draws nothing by itself).
read -r x y <<<"$(at 504 118)"
xdotool mousemove "$x" "$y" click 1
full=$(settled_shot high-quality)
before=$full
for control in "Max Intensity:222:126:14" "Composite:241:126:18" "First Hit:204:127:12" \
    "Trilinear Filter:258:126:18" "Use Light:276:125:13"; do
    IFS=: read -r name row width height <<<"$control"
    read -r x y <<<"$(right_edge 438 "$row" "$width" "$height")"
    xdotool mousemove "$x" "$y" click 1
    # Away from the panel, so that no hover look stays in the next screenshot.
    xdotool mousemove $((vx + vw / 2)) $((vy + vh + 5))
    after=$(settled_shot "clicked-${name// /-}")
    read -r mx my <<<"$(at 438 "$row")"
    read -r mx1 my1 <<<"$(at 450 $((row + height)))"
    mark=$(changed "$before" "$after" $((mx1 - mx)) $((my1 - my)) "$mx" "$my")
    [ "${mark:-0}" -gt 10 ] || fail "\"$name\" did not take the click at its right edge x $x"
    view=$(changed "$full" "$after" "$vw" "$vh" "$vx" "$vy")
    [ "${view:-1}" -eq 0 ] ||
        fail "the click at the right edge of \"$name\" changed the full-quality picture ($view pixels)"
    echo "ok: \"$name\" took the click at its right edge; the picture stayed"
    before=$after
done
e2e_alive || fail "the program ended"
echo "PASS: tool tips on the four trackbars; radio buttons and check boxes take clicks at their right edge"
