#!/usr/bin/env bash
# The program end to end: started without and with a file, a volume opened through the menu and
# the file dialog with typed keys, the slice visible on screen, the dialog's size, and the exit
# question answered No (the program goes on) and Yes (it ends with status 0).
source "$(dirname "$0")/e2e.sh"
e2e_start_display

# One slice deep: its XY slice 0, which an open shows first, cuts the head in the middle.
e2e_phantom "$E2E_OUT/phantom.dat" 128 128 1

# The dialog is 598 x 370 dialog units; with the DejaVu Sans 8 pt base units 7 x 13 its client
# area is 1047 x 601 pixels, with the menu bar above it.
expected_width=1047
client_height=601
# The view window: dialog units 6, 6, 408 x 246 of the client area.
view_x=11 view_y=10 view_w=714 view_h=400

# Where the view lies on screen: inside the window, below the menu bar.
view_on_screen() {
    e2e_geometry "$APP_WIN"
    local menu=$((WIN_H - client_height))
    VX=$((WIN_X + view_x)) VY=$((WIN_Y + menu + view_y))
}

echo "--- start without a file"
e2e_start_app
e2e_geometry "$APP_WIN"
e2e_check "dialog width $WIN_W is $expected_width" [ "$WIN_W" -eq "$expected_width" ]
e2e_check "dialog height $WIN_H is the client height plus a menu bar" \
    [ "$WIN_H" -gt "$client_height" -a "$WIN_H" -lt $((client_height + 40)) ]
view_on_screen
shot=$(e2e_shot start-empty)
empty=$(e2e_bright_fraction "$shot" "$VX" "$VY" "$view_w" "$view_h")
e2e_check "the view is dark before a volume is loaded ($empty)" \
    awk "BEGIN { exit !($empty < 0.01) }"

echo "--- open through the menu and the file dialog"
e2e_key alt+d Return
e2e_wait_title '^Datei öffnen|Open|Öffnen' 10 || true
sleep 1
e2e_type "$E2E_OUT/phantom.dat"
e2e_key Return
e2e_wait_title '^Nebulith - phantom$' 30 || e2e_fail "the title did not change after the open"
sleep 1
view_on_screen
shot=$(e2e_shot opened)
bright=$(e2e_bright_fraction "$shot" "$VX" "$VY" "$view_w" "$view_h")
e2e_check "a slice of the phantom is visible in the view ($bright)" \
    awk "BEGIN { exit !($bright > 0.10) }"
# The panel (right of the view) is the dialog's light grey, not the view's black.
read -r r g b < <(e2e_pixel "$shot" $((WIN_X + WIN_W - 20)) $((WIN_Y + WIN_H - 20)))
e2e_check "the dialog's background is drawn ($r $g $b)" [ "$r" -gt 150 -a "$g" -gt 150 ]

echo "--- exit, No"
e2e_key alt+d Up Return
e2e_wait_title '^Ende\?$' 10 || e2e_fail "no exit question"
e2e_shot exit-question >/dev/null
e2e_key alt+n
sleep 1
e2e_check "the program still runs after No" e2e_alive
shot=$(e2e_shot after-no)
bright=$(e2e_bright_fraction "$shot" "$VX" "$VY" "$view_w" "$view_h")
e2e_check "the view shows the slice again after No ($bright)" \
    awk "BEGIN { exit !($bright > 0.10) }"

echo "--- exit, Yes"
e2e_key alt+d Up Return
e2e_wait_title '^Ende\?$' 10 || e2e_fail "no exit question"
e2e_key alt+j
e2e_wait_exit 20
e2e_check "the program ended with status 0 (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]

echo "--- start with a file argument"
e2e_start_app "$E2E_OUT/phantom.dat"
e2e_wait_title '^Nebulith - phantom$' 30 || e2e_fail "the start argument was not opened"
APP_WIN=$FOUND_WIN
sleep 1
view_on_screen
shot=$(e2e_shot start-with-file)
bright=$(e2e_bright_fraction "$shot" "$VX" "$VY" "$view_w" "$view_h")
e2e_check "the start argument's slice is visible ($bright)" awk "BEGIN { exit !($bright > 0.10) }"
e2e_key alt+d Up Return
e2e_wait_title '^Ende\?$' 10 || e2e_fail "no exit question"
e2e_key alt+j
e2e_wait_exit 20
e2e_check "the program ended with status 0 (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]

echo "--- a start argument that cannot be read"
e2e_start_app "$E2E_OUT/absent.dat"
e2e_wait_title '^Information$' 20 || e2e_fail "no error box for an unreadable start file"
e2e_shot start-bad-file >/dev/null
e2e_key Return
sleep 1
e2e_check "the program still runs after the error box" e2e_alive
e2e_check "the title is the start title" xdotool search --onlyvisible --name '^Tessaron - Nebulith$'
