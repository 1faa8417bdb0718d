#!/usr/bin/env bash
# Scans end to end: a DICOM folder opened through "Ordner öffnen..." with typed keys, a .nii.gz
# given on the command line, and the recent list after a restart, which opens both again; each
# scan's slice is visible on screen.
source "$(dirname "$0")/e2e.sh"
FIXTURE=${TESSARON_SCAN_FIXTURE:-$(dirname "$TESSARON")/tessaron-scan-fixture}
[ -x "$FIXTURE" ] || { echo "e2e: no scan writer at $FIXTURE (the converter's libraries are missing)"; exit 0; }
e2e_start_display

# A ball of bone in a cylinder of soft tissue: a CT series of 96 x 96 pixels of 0.8 mm, 40 slices 1 mm apart
# (resampled to 96 x 96 x 49 cubic voxels), and the same ball as NIfTI.
rm -rf "$E2E_OUT/ctseries"
"$FIXTURE" ct-series "$E2E_OUT/ctseries" 96 96 40
"$FIXTURE" nifti "$E2E_OUT/ball.nii.gz" 64 64 48

# The view window: dialog units 6, 6, 408 x 246 of the client area (see test-main-open.sh).
client_height=601
view_x=11 view_y=10 view_w=714 view_h=400
view_bright() {
    e2e_geometry "$APP_WIN"
    local menu=$((WIN_H - client_height))
    e2e_bright_fraction "$1" $((WIN_X + view_x)) $((WIN_Y + menu + view_y)) "$view_w" "$view_h"
}
quit_app() {
    e2e_key alt+d Up Return
    e2e_wait_title '^Ende\?$' 10 || e2e_fail "no exit question"
    e2e_key alt+j
    e2e_wait_exit 20
    e2e_check "the program ended with status 0 (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
}

echo "--- a DICOM folder through \"Ordner öffnen...\""
e2e_start_app
e2e_key alt+d Down Return
e2e_wait_title '^Ordner öffnen' 10 || e2e_fail "no folder dialog"
sleep 1
e2e_type "$E2E_OUT/ctseries"
e2e_key Return
e2e_wait_title '^Nebulith - ctseries$' 60 || { e2e_shot folder-failed >/dev/null; e2e_fail "the folder was not opened"; }
APP_WIN=$FOUND_WIN
sleep 1
shot=$(e2e_shot folder-opened)
bright=$(view_bright "$shot")
# XY slice 0 cuts the cylinder of tissue: a grey disc in the view.
e2e_check "XY slice 0 of the series is visible ($bright)" awk "BEGIN { exit !($bright > 0.10) }"
quit_app

echo "--- a .nii.gz from the command line"
e2e_start_app "$E2E_OUT/ball.nii.gz"
e2e_wait_title '^Nebulith - ball$' 60 || e2e_fail "the start argument was not opened"
APP_WIN=$FOUND_WIN
sleep 1
shot=$(e2e_shot nifti-opened)
bright=$(view_bright "$shot")
e2e_check "XY slice 0 of the NIfTI is visible ($bright)" awk "BEGIN { exit !($bright > 0.10) }"
quit_app

echo "--- the recent list after a restart"
e2e_check "the recent list is stored in the test's own settings" \
    grep -q "ball.nii.gz" "$XDG_CONFIG_HOME/tessaron/tessaron.conf"
e2e_start_app
e2e_key alt+d Down Down Right
sleep 1
e2e_shot recent-menu >/dev/null
e2e_key Return
e2e_wait_title '^Nebulith - ball$' 60 || e2e_fail "the newest recent entry did not open the NIfTI"
APP_WIN=$FOUND_WIN
sleep 1
e2e_key alt+d Down Down Right Down Return
e2e_wait_title '^Nebulith - ctseries$' 60 || e2e_fail "the second recent entry did not open the folder"
APP_WIN=$FOUND_WIN
sleep 1
shot=$(e2e_shot recent-folder)
bright=$(view_bright "$shot")
e2e_check "the folder's slice is visible again ($bright)" awk "BEGIN { exit !($bright > 0.10) }"
quit_app
