#!/usr/bin/env bash
# Takes the user manual's pictures from the running desktop program on the simulated drive,
# one window at a time (z520octools --show), under Xvfb, into src/app/ui/help/images/.
#   OUT=DIR          write the pictures elsewhere (to look at, not for the manual)
#   ONLY="a b"       take only these pictures
#   SCREEN=WxHxD     the Xvfb screen (default 1400x900x24)
#   QT_SCALE_FACTOR  and a settings line in Z520_SETTINGS (e.g. "DarkPalette = 1") are passed on,
#                    for looking at HiDPI and dark screens.
# Needs a built build/z520octools (or $Z520OCTOOLS), xvfb-run and imagemagick. A new picture
# also goes into src/app/ui/resources.qrc, so that the help window shows it.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${Z520OCTOOLS:-build/z520octools}")
out=$(realpath -m "${OUT:-src/app/ui/help/images}")
mkdir -p "$out"

# picture name, then what --show opens
shots=(
  "main main"
  "status status"
  "motor-setup motor"
  "motor-feedback motor:2"
  "drive-setup drive-setup"
  "drive-tuning drive-setup:Tuning"
  "io-digital-inputs io:2"
  "profile-homing profile:Homing"
  "profile-motion-tasks profile:2"
  "summary summary"
  "diagnostics diagnostics"
  "scope scope"
  "jog jog"
  "query-edit query"
  "variable-browser browser"
  "packet-decode decode"
  "communication communication"
  "edit-options options"
  "download-cns download-cns"
  "pdids-to-transfer pdids"
  "upload-drive-settings upload-settings"
  "save-nv save-nv"
  "firmware firmware"
  "help manual"
)

shoot() {
  local name=$1 window=$2
  rm -rf "$work/data" && mkdir -p "$work/data"
  [ -z "${Z520_SETTINGS:-}" ] || printf '%s\r\n' "$Z520_SETTINGS" >"$work/data/z520octools.INI"
  : >"$work/out.txt"
  "$program" --simulate --data-dir "$work/data" --show "$window" >"$work/out.txt" 2>"$work/err.txt" &
  local pid=$! id=""
  for _ in $(seq 1 360); do
    id=$(awk '/^shown /{print $2; exit}' "$work/out.txt")
    [ -n "$id" ] && break
    sleep 0.25
  done
  if [ -z "$id" ]; then
    echo "screenshots: '$window' did not show: $(cat "$work/err.txt")" >&2
  else
    import -window "$id" "$out/$name.png"
    echo "$out/$name.png"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

if [ -z "${DISPLAY_READY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 ${SCREEN:-1400x900x24}" env DISPLAY_READY=1 bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for shot in "${shots[@]}"; do
  name=${shot%% *}
  [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" $name "* ]] || continue
  shoot $shot
done
