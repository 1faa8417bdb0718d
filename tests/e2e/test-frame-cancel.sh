#!/usr/bin/env bash
# The full-quality frame end to end, with real X input: a finished maximum-intensity frame
# survives a click in the view without movement; a long frame (2048 x 2048 at step 0.01,
# trilinear, on a 256 x 256 x 128 phantom: the packets leap over bricks, so smaller frames can end
# before the checks below) turns "High Quality" into "Abbrechen", the progress display keeps
# moving, the menu answers during the frame with the exit question, and Escape stops the frame:
# the button, the progress display and the picture are back as they were before the frame.
source "$(dirname "$0")/e2e.sh"
e2e_start_display

e2e_phantom "$E2E_OUT/head.dat" 256 256 128

# Geometry from the dialog template: base units 7 x 13 (DejaVu Sans 8 pt), so a dialog unit is
# 7/4 pixels wide and 13/8 pixels high; the client area is 1047 x 601 below the menu bar.
client_height=601
du() {  # dialog units x y -> screen "X Y" (client origin CX CY)
    echo $((CX + $1 * 7 / 4)) $((CY + $2 * 13 / 8))
}
click_du() {
    local x y
    read -r x y <<<"$(du "$1" "$2")"
    xdotool mousemove "$x" "$y" click 1
    sleep 0.3
}
crop() {  # PNG X Y W H OUT
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage "$6"
}
differing() {  # pixels that differ between two crops
    compare -metric AE "$1" "$2" null: 2>&1 | sed 's/[^0-9].*//' || true
}
# Whether two crops of the button show the same text: its focus frame and hover shade may
# differ, its text is dark on light and differs in hundreds of pixels.
same_text() {
    local n
    n=$(compare -fuzz 35% -metric AE "$1" "$2" null: 2>&1 | sed 's/[^0-9].*//' || true)
    [ "${n:-999}" -lt 40 ]
}
settled() {  # a screenshot once two in a row are the same
    local previous current n=0
    previous=$(e2e_shot "$1")
    for _ in $(seq 60); do
        sleep 0.3
        current=$(e2e_shot "$1-next")
        [ "$(differing "$previous" "$current")" = "0" ] && break
        mv "$current" "$previous"
    done
    echo "$previous"
}
# Chooses item INDEX (0-based) of 6 in the combo box at dialog units X Y.
choose_item() {
    click_du "$1" "$2"
    sleep 0.8
    local popup px py pw ph
    popup=$(xdotool search --onlyvisible --class tessaron 2>/dev/null | while read -r id; do
        e2e_geometry "$id"
        [ "$WIN_W" -lt 400 ] && [ "$WIN_H" -lt 300 ] && [ "$WIN_H" -gt 20 ] && echo "$id"
    done | tail -1 || true)
    [ -n "$popup" ] || e2e_fail "the list of the combo box at $1,$2 did not open"
    e2e_geometry "$popup"
    xdotool mousemove $((WIN_X + WIN_W / 2)) $((WIN_Y + WIN_H * (2 * $3 + 1) / 12)) click 1
    sleep 0.5
}

e2e_start_app "$E2E_OUT/head.dat"
e2e_wait_title '^Nebulith - head$' 30 || e2e_fail "the volume did not open"
APP_WIN=$FOUND_WIN
e2e_geometry "$APP_WIN"
CX=$WIN_X
CY=$((WIN_Y + WIN_H - client_height))
read -r VX VY <<<"$(du 6 6)"
VW=714 VH=400
read -r BX BY <<<"$(du 438 110)"
BX=$((BX + 5)) BY=$((BY + 5))
BW=222 BH=16  # inside "High Quality" (133 x 16 dialog units), without its frame
read -r PX PY <<<"$(du 437 310)"
PW=229 PH=50  # the progress label and bar below it

echo "--- a finished full-quality frame survives a click without movement"
click_du 440 91  # the "Rendering" title
click_du 444 229  # "Max Intensity"
click_du 504 118  # "High Quality" (256 x 256, step 1.0)
full=$(settled full-quality)
crop "$full" "$BX" "$BY" "$BW" "$BH" "$E2E_OUT/button-idle.png"
crop "$full" "$PX" "$PY" "$PW" "$PH" "$E2E_OUT/progress-idle.png"
crop "$full" "$VX" "$VY" "$VW" "$VH" "$E2E_OUT/view-full.png"
lit=$(e2e_bright_fraction "$full" "$VX" "$VY" "$VW" "$VH")
e2e_check "the full-quality picture shows the head ($lit)" awk "BEGIN { exit !($lit > 0.02) }"
xdotool mousemove $((VX + VW / 2)) $((VY + VH / 2))
sleep 0.5
xdotool click 1
after_click=$(settled after-click)
crop "$after_click" "$VX" "$VY" "$VW" "$VH" "$E2E_OUT/view-after-click.png"
changed=$(differing "$E2E_OUT/view-full.png" "$E2E_OUT/view-after-click.png")
e2e_check "a click without movement keeps the picture ($changed pixels differ)" [ "$changed" = "0" ]

echo "--- a long frame: Abbrechen, progress, the exit question, Escape"
click_du 444 264  # "Trilinear Filter": maximum intensity leaps over bricks fast; trilinear is slower
choose_item 522 175 5  # "Img Size": 2048
choose_item 522 155 0  # "Step Size": 0.01
click_du 504 118
running=""
for _ in $(seq 100); do
    shot=$(e2e_shot running)
    crop "$shot" "$BX" "$BY" "$BW" "$BH" "$E2E_OUT/button-now.png"
    if ! same_text "$E2E_OUT/button-idle.png" "$E2E_OUT/button-now.png"; then
        running=$shot
        break
    fi
    sleep 0.2
done
[ -n "$running" ] || e2e_fail "the button did not change when the long frame started"
cp "$E2E_OUT/button-now.png" "$E2E_OUT/button-running.png"
echo "ok: the button reads otherwise while the frame is cast (Abbrechen)"
crop "$running" "$PX" "$PY" "$PW" "$PH" "$E2E_OUT/progress-early.png"
sleep 2
later=$(e2e_shot running-later)
crop "$later" "$PX" "$PY" "$PW" "$PH" "$E2E_OUT/progress-later.png"
moved=$(differing "$E2E_OUT/progress-early.png" "$E2E_OUT/progress-later.png")
e2e_check "the progress display moves during the frame ($moved pixels)" [ "${moved:-0}" -gt 0 ]

# The menu answers during the frame: the exit question comes up while it is still cast.
e2e_key alt+d Up Return
e2e_wait_title '^Ende\?$' 10 || e2e_fail "no exit question during the frame"
asked=$(e2e_shot exit-question-during-frame)
crop "$asked" "$BX" "$BY" "$BW" "$BH" "$E2E_OUT/button-asked.png"
e2e_check "the frame still runs while the question is asked" \
    same_text "$E2E_OUT/button-running.png" "$E2E_OUT/button-asked.png"
e2e_key alt+n
e2e_check "the program runs on after No" e2e_alive
xdotool windowfocus "$APP_WIN" 2>/dev/null || true

start_ms=$(date +%s%3N)
xdotool key Escape
back=""
for _ in $(seq 200); do
    shot=$(e2e_shot after-escape)
    crop "$shot" "$BX" "$BY" "$BW" "$BH" "$E2E_OUT/button-now.png"
    if same_text "$E2E_OUT/button-idle.png" "$E2E_OUT/button-now.png"; then
        back=$shot
        break
    fi
done
[ -n "$back" ] || e2e_fail "the button did not return to \"High Quality\" after Escape"
elapsed=$(($(date +%s%3N) - start_ms))
echo "ok: \"High Quality\" is back ${elapsed} ms after Escape (screenshots included)"
e2e_check "Escape stopped the frame within 5 s on this loaded machine ($elapsed ms)" \
    [ "$elapsed" -lt 5000 ]
stopped=$(settled stopped)
crop "$stopped" "$VX" "$VY" "$VW" "$VH" "$E2E_OUT/view-stopped.png"
crop "$stopped" "$PX" "$PY" "$PW" "$PH" "$E2E_OUT/progress-stopped.png"
changed=$(differing "$E2E_OUT/view-full.png" "$E2E_OUT/view-stopped.png")
e2e_check "the picture before the frame stays ($changed pixels differ)" [ "$changed" = "0" ]
changed=$(differing "$E2E_OUT/progress-idle.png" "$E2E_OUT/progress-stopped.png")
e2e_check "the progress display is back at \"Progress\" and 0 ($changed pixels differ)" \
    [ "$changed" = "0" ]

e2e_key alt+d Up Return
e2e_wait_title '^Ende\?$' 10 || e2e_fail "no exit question"
e2e_key alt+j
e2e_wait_exit 20
e2e_check "the program ended with status 0 (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
