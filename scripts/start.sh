#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on the simulated drive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/z520octools ]; then
  exec build/z520octools --simulate "$@"
fi
echo "The desktop program and the simulated drive are not built yet; showing the serial ports"
echo "that the command-line tool finds instead (build/z520ctl ports):"
exec build/z520ctl ports "$@"
