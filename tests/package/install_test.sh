#!/usr/bin/env bash
# Unpacks the Debian package made by scripts/package.sh into a scratch root and checks it as
# a user would meet it: the desktop entry, the AppStream metadata and lintian are clean, the
# manual's pictures are all there, and the programs run from the scratch root.
# Usage: install_test.sh PACKAGE_DIR
set -euo pipefail
package_dir=$1
shopt -s nullglob
debs=("$package_dir"/z520octools_*_amd64.deb)
if ((${#debs[@]} != 1)); then
  echo "expected one z520octools_<version>_amd64.deb in $package_dir; run scripts/package.sh first" >&2
  exit 1
fi
deb=${debs[0]}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

dpkg-deb -x "$deb" "$root/fs"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libc6 qt6-qpa-plugins; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

desktop-file-validate "$root/fs/usr/share/applications/org.z520.octools.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/fs/usr/share/metainfo/org.z520.octools.metainfo.xml" || fail "appstreamcli validate"
lintian_output=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian reports errors"
grep -v 'root privileges' <<<"$lintian_output" || true

for size in scalable 48x48 256x256; do
  ls "$root/fs/usr/share/icons/hicolor/$size/apps/"z520octools.* >/dev/null 2>&1 || fail "no $size icon"
done
rules="$root/fs/usr/lib/udev/rules.d/60-z520octools-serial.rules"
[[ -f $rules ]] || fail "no udev rule"

# Every picture the manual shows is in the package.
manual="$root/fs/usr/share/doc/z520octools/manual/Z520OCTools.html"
[[ -f $manual ]] || fail "no manual"
while read -r picture; do
  [[ -f "$(dirname "$manual")/$picture" ]] || fail "the manual shows $picture, which the package lacks"
done < <(grep -o '<img [^>]*src="[^"]*"' "$manual" | sed 's/.*src="\([^"]*\)"/\1/')

export LD_LIBRARY_PATH="$root/fs/usr/lib/x86_64-linux-gnu:$root/fs/usr/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
mkdir "$root/data"
if output=$("$root/fs/usr/bin/z520ctl" --data-dir "$root/data" --simulate ping 2>&1); then
  echo "z520ctl --simulate ping: $output"
else
  fail "z520ctl --simulate ping from the package: $output"
fi
"$root/fs/usr/bin/z520sim" --help >/dev/null || fail "z520sim --help"
# The desktop program is still running after a few seconds on the simulated drive: it started.
status=0
QT_QPA_PLATFORM=offscreen timeout 4 "$root/fs/usr/bin/z520octools" --data-dir "$root/data" --simulate >"$root/gui.log" 2>&1 || status=$?
((status == 124)) || fail "z520octools --simulate ended with status $status: $(cat "$root/gui.log")"

if ((failures)); then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") checked"
