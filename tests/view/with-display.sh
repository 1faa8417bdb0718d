#!/usr/bin/env bash
# Runs a test program on the X display: DISPLAY when it is set, else the Xvfb that the CTest
# fixture (xvfb-fixture.sh) started and recorded in the folder STATE.
state=$1
shift
if [ -z "${DISPLAY:-}" ] && [ -s "$state/display" ]; then
    export DISPLAY=":$(cat "$state/display")"
fi
exec "$@"
