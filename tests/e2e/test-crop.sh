#!/usr/bin/env bash
# The crop dialog end to end: the real program on an X server of its own, driven with xdotool.
# Opens a head phantom, opens "Ansicht > Zuschneiden..." with the keyboard (Alt+A, Enter),
# moves the "X von" trackbar with the arrow keys, checks that the view changes (the box's
# outline over the slice: yellow pixels, nothing else of the slice changed), then presses
# "Zurücksetzen" and checks that the view shows exactly its first pixels again. The same in the
# ray-cast display with the clipping plane: the preview changes, and "Zurücksetzen" brings the
# first preview back pixel for pixel.
source "$(dirname "$0")/e2e.sh"
set -o pipefail
command -v compare >/dev/null || e2e_fail "compare (ImageMagick) is missing (scripts/deps.sh)"

work="$E2E_OUT/crop"
rm -rf "$work"
mkdir -p "$work"

shot() {
    local n
    n=$(($(cat "$work/shots" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$work/shots"
    e2e_shot "crop/$(printf '%02d' "$n")-$1"
}
# A screenshot once the screen has come to rest (two in a row the same).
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
    e2e_shot crop/failure >/dev/null 2>&1 || true
    e2e_fail "$*"
}
geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}
view_of() {  # the view's rectangle cut from a screenshot
    convert "$1" -crop "${vw}x${vh}+$vx+$vy" +repage "$2"
}
# Pixels of the view that differ between two screenshots.
view_changed() {
    view_of "$1" "$work/a.png"
    view_of "$2" "$work/b.png"
    compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/[^0-9].*//' || true
}
# Pixels of the view in the outline's yellow.
view_yellow() {
    view_of "$1" "$work/y.png"
    convert "$work/y.png" -fill black +opaque 'rgb(255,255,0)' -fill white -opaque 'rgb(255,255,0)' \
        -colorspace gray -format '%[fx:round(mean*w*h)]' info:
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
# is air, near black, elsewhere). Its columns are the longest black run along a row a twelfth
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
echo "view at $vx,$vy size ${vw}x$vh"
main_at() {  # dialog units x y of the main dialog -> screen "X Y"
    awk -v x="$1" -v y="$2" -v vx="$vx" -v vy="$vy" -v vw="$vw" -v vh="$vh" 'BEGIN {
        sx = vw / 408; sy = vh / 246
        printf "%d %d\n", vx + (x - 6) * sx, vy + (y - 6) * sy
    }'
}

# --- "Ansicht > Zuschneiden..." with the keyboard; the dialog goes beside the main window.
e2e_key alt+a Return
e2e_wait_title '^Zuschneiden$' 10 || fail "Alt+A, Enter did not open the crop dialog"
crop=$FOUND_WIN
xdotool windowmove --sync "$crop" $((ww + 20)) 0 2>/dev/null || xdotool windowmove "$crop" $((ww + 20)) 0
sleep 0.5
read -r cx cy cw ch <<<"$(geometry "$crop")"
echo "crop dialog at $cx,$cy size ${cw}x$ch"
crop_click() {  # dialog units x y of the crop dialog (214 x 198 units)
    xdotool mousemove $((cx + $1 * cw / 214)) $((cy + $2 * ch / 198)) click 1
}
plain=$(settled_shot dialog-open)
[ "$(view_changed "$start" "$plain")" = "0" ] || fail "opening the dialog changed the view"

# --- "X von" (the dialog's first control, which has the focus) 30 voxels to the right.
xdotool windowfocus --sync "$crop" 2>/dev/null || xdotool windowfocus "$crop"
right=()
for _ in $(seq 30); do right+=(Right); done
xdotool key --delay 20 "${right[@]}"
outlined=$(settled_shot x-from-30)
changed=$(view_changed "$plain" "$outlined")
yellow=$(view_yellow "$outlined")
echo "slice: $changed pixels changed, $yellow of them yellow"
[ "${changed:-0}" -gt 100 ] || fail "moving \"X von\" did not change the view ($changed pixels)"
[ "$yellow" = "$changed" ] || fail "the outline changed more than its own pixels ($changed, $yellow yellow)"

# --- "Zurücksetzen": the first pixels again.
crop_click 175 185
back=$(settled_shot reset)
[ "$(view_changed "$plain" "$back")" = "0" ] || fail "\"Zurücksetzen\" did not restore the slice exactly"

# --- The ray-cast display: "Rendering" (its title box at the group's top-left corner).
read -r rx ry <<<"$(main_at 440 91)"
xdotool mousemove "$rx" "$ry" click 1
preview=$(settled_shot preview)
[ "$(view_changed "$plain" "$preview")" -gt 1000 ] || fail "\"Rendering\" did not change the view"
# "Schnittebene" checked: the plane through the centre, normal +x, cuts half the head away.
crop_click 14 106
cut=$(settled_shot plane-on)
changed=$(view_changed "$preview" "$cut")
echo "preview: $changed pixels changed by the plane"
[ "${changed:-0}" -gt 500 ] || fail "the clipping plane did not change the preview ($changed pixels)"
crop_click 175 185
back=$(settled_shot preview-reset)
[ "$(view_changed "$preview" "$back")" = "0" ] || fail "\"Zurücksetzen\" did not restore the preview exactly"

e2e_alive || fail "the program ended"
echo "PASS: the crop dialog changes the view and \"Zurücksetzen\" restores it exactly"
