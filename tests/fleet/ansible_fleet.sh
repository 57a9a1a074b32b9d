#!/usr/bin/env bash
# The fleet playbook (examples/ansible) with ansible-playbook -c local against three simulated
# drives on this computer, one of them changed, and a fourth whose line is missing: the report
# must name the changed one as differing, the missing one as unreadable, and nothing else.
# Usage: ansible_fleet.sh SOURCE_DIR BUILD_DIR. Exit 77 (skipped) without ansible-playbook.
set -euo pipefail
SOURCE=$1
BUILD=$2
if ! command -v ansible-playbook > /dev/null; then
  echo "ansible-playbook is not installed (apt-get install ansible-core): the fleet test is skipped"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/z520-fleet.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

ctl() { "$BUILD/z520ctl" --data-dir "$WORK" "$@"; }

for n in 1 2 3; do
  "$BUILD/z520sim" --address "$n" --link "$WORK/drive$n" < /dev/null > "$WORK/sim$n.log" 2>&1 &
  PIDS+=($!)
done
for n in 1 2 3; do
  for _ in $(seq 50); do [[ -e $WORK/drive$n ]] && break; sleep 0.1; done
  [[ -e $WORK/drive$n ]] || { echo "z520sim $n did not start"; cat "$WORK/sim$n.log"; exit 1; }
done

ctl --device "$WORK/drive1" --address 1 backup "$WORK/golden.cns" > /dev/null
ctl --device "$WORK/drive3" --address 3 write VLIMP=2500 > /dev/null

cat > "$WORK/inventory.yml" << INVENTORY
all:
  children:
    drives:
      vars:
        ansible_connection: local
        ansible_python_interpreter: /usr/bin/python3
      hosts:
        drive-1: {z520_port: "$WORK/drive1", z520_address: 1}
        drive-2: {z520_port: "$WORK/drive2", z520_address: 2}
        drive-3: {z520_port: "$WORK/drive3", z520_address: 3}
        drive-gone: {z520_port: "$WORK/no-such-line", z520_address: 4}
INVENTORY

export ANSIBLE_LOCAL_TEMP=$WORK/ansible-local ANSIBLE_REMOTE_TEMP=$WORK/ansible-remote ANSIBLE_NOCOLOR=1 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_FORKS=4
ansible-playbook -c local -i "$WORK/inventory.yml" "$SOURCE/examples/ansible/backup-and-diff.yml" \
  -e "z520ctl=$BUILD/z520ctl" -e "{\"z520ctl_options\": [\"--data-dir\", \"$WORK\", \"--retries\", \"5\"]}" \
  -e "golden_cns=$WORK/golden.cns" -e "backup_dir=$WORK/backups" > "$WORK/play.log" 2>&1 ||
  { cat "$WORK/play.log"; echo "ansible-playbook failed"; exit 1; }

report=$WORK/backups/report.txt
fail() { echo "FAILED: $*"; cat "$WORK/play.log"; cat "$report" 2> /dev/null; exit 1; }
[[ -f $report ]] || fail "no report"
grep -q "4 drives, 1 differ, 1 could not be read" "$report" || fail "wrong counts"
grep -q "^DIFFERS drive-3$" "$report" || fail "drive-3 not reported"
grep -q "290 VLIMP: drive 2500, golden 3000 RPM" "$report" || fail "VLIMP difference not listed"
grep -q "^UNREADABLE drive-gone: .*does not exist" "$report" || fail "the missing line not reported"
! grep -Eq "DIFFERS drive-(1|2)" "$report" || fail "an unchanged drive reported"
for n in 1 2 3; do
  grep -q "^Z520OptionCard" "$WORK/backups/drive-$n.cns" || fail "no backup of drive-$n"
done
grep -q "1 of 4 drives differ from the golden file: drive-3; not read: drive-gone" "$WORK/play.log" || fail "summary missing"
echo "fleet playbook: drive-3 differs, drive-gone unreadable, as expected"
