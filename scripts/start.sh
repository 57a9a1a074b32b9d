#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on the simulated drive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

tour() {
  for command in "ping" "read VLIMP DPoles KVP" "describe FILTMODE" "status"; do
    echo "\$ z520ctl --simulate $command"
    # shellcheck disable=SC2086
    build/z520ctl --simulate $command
  done
}

has_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]
}

if [ ! -x build/z520octools ]; then
  echo "The desktop program is not built yet; here is the command-line tool on the simulated drive."
  tour
elif ! has_display; then
  echo "No display here (DISPLAY is not set): here is the command-line tool on the simulated drive instead; for the desktop program run: xvfb-run -a build/z520octools --simulate"
  tour
else
  exec build/z520octools --simulate "$@"
fi
