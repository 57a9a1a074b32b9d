#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd build
# The package test needs scripts/package.sh first; .ci/run runs it after this.
ctest -j2 --output-on-failure --timeout 300 -LE package
