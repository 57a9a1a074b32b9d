#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on the simulated drive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/z520octools ]; then
  exec build/z520octools --simulate "$@"
fi
echo "The desktop program is not built yet; here is the command-line tool on the simulated drive."
for command in "ping" "read VLIMP DPoles KVP" "describe FILTMODE" "status"; do
  echo "\$ z520ctl --simulate $command"
  # shellcheck disable=SC2086
  build/z520ctl --simulate $command
done
