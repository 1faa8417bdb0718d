#!/usr/bin/env bash
# Checks that a seed and an event number reproduce a run exactly: runs the stress driver over
# EVENTS events of SEED with every event printed, then again with --replay of the last event,
# and fails unless both runs passed, the replay printed the same events as the tail of the
# first run, and both ended in the same state.
#   replay-check.sh STRESS_PROGRAM EVENTS SEED
set -u
program=$1
events=$2
seed=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

if ! "$program" --events "$events" --seed "$seed" --trace >"$dir/full" 2>"$dir/full.err"; then
    echo "the first run failed:"
    cat "$dir/full" "$dir/full.err"
    exit 1
fi
last=$((events - 1))
if ! "$program" --seed "$seed" --replay "$last" >"$dir/replay" 2>"$dir/replay.err"; then
    echo "the replay failed:"
    cat "$dir/replay" "$dir/replay.err"
    exit 1
fi
grep '^#' "$dir/replay" >"$dir/replay.events"
shown=$(wc -l <"$dir/replay.events")
if [ "$shown" -lt 2 ]; then
    echo "the replay printed $shown events"
    exit 1
fi
grep '^#' "$dir/full" | tail -n "$shown" >"$dir/full.events"
if ! diff -u "$dir/full.events" "$dir/replay.events"; then
    echo "the replay ran other events than the first run"
    exit 1
fi
first=$(grep '^stress: final state' "$dir/full")
again=$(grep '^stress: final state' "$dir/replay")
if [ -z "$first" ] || [ "$first" != "$again" ]; then
    echo "final states differ: '$first' and '$again'"
    exit 1
fi
if ! grep -q "^stress: event $last of seed $seed passed on replay" "$dir/replay"; then
    echo "the replay did not report event $last"
    exit 1
fi
echo "$shown events replayed alike; $first"
