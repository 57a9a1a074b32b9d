#!/usr/bin/env bash
# z520octools without a display: one line that says what to do, exit status 1, no core dump.
set -u
program=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --simulate --data-dir "$data" 2>&1)
status=$?
lines=$(printf '%s\n' "$output" | grep -c .)
echo "exit status $status, $lines line(s): $output"
[[ $status == 1 ]] || { echo "expected exit status 1"; exit 1; }
[[ $lines == 1 ]] || { echo "expected one line"; exit 1; }
[[ $output == *"cannot open a display"* && $output == *"xvfb-run"* ]] || { echo "the line does not say what to do"; exit 1; }
