#!/usr/bin/env bash
# Builds the Debian package z520octools_<version>_amd64.deb into build/package/ (or
# $BUILD_DIR/package/), from the programs in the build folder: only what the package holds
# is built, so after scripts/build.sh nothing is compiled again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$build_dir" -j2 --target z520octools z520ctl z520sim z520_package_files
rm -f "$build_dir"/package/z520octools_*.deb
(cd "$build_dir" && cpack -G DEB -C RelWithDebInfo >/dev/null)
ls "$build_dir"/package/z520octools_*.deb
