#!/usr/bin/env bash
# Measures the tool against z520sim --pace (a simulated drive answering at real wire timing)
# at 38400 and 9600 baud and prints a Markdown table. --quick takes fewer samples.
# Needs a build with Z520_BENCH on (build/bench/z520bench) and mbpoll (Debian package mbpoll);
# Z520_BUILD_DIR chooses another build folder.
set -euo pipefail

QUICK=0
case "${1:-}" in
  --quick) QUICK=1 ;;
  "") ;;
  *) echo "usage: bench/run.sh [--quick]" >&2; exit 2 ;;
esac

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${Z520_BUILD_DIR:-$ROOT/build}
SIM=$BUILD/z520sim
CTL=$BUILD/z520ctl
GUI=$BUILD/z520octools
BENCH=$BUILD/bench/z520bench
HISTORY=$BUILD/bench/z520bench-history
SCOPE_UPLOAD=$BUILD/bench/z520bench-scope-upload
SCOPE_PAINT=$BUILD/bench/z520bench-scope-paint
GUI_PAGES=$BUILD/bench/z520bench-gui
BAUDS=(38400 9600)
ADDRESS=1
PDID=1  # ACC: a stored value that the drive API does not cache

if ((QUICK)); then
  declare -A READS=([38400]=200 [9600]=50)
  REPEATS=1
  DESCRIBE_LIMIT=(--count 40)  # the whole list, then the first 40 descriptions
  IDLE_SECONDS=5
else
  declare -A READS=([38400]=600 [9600]=150)
  REPEATS=3
  DESCRIBE_LIMIT=()
  IDLE_SECONDS=10
fi
SETTLE_SECONDS=3  # the GUI starts up before its idle time is counted

for program in "$SIM" "$CTL" "$BENCH"; do
  [[ -x $program ]] || { echo "bench/run.sh: $program is missing; build with -DZ520_BENCH=ON" >&2; exit 1; }
done
# As root the drive API switches to real-time priority around every exchange; an ordinary user
# is refused that. The same reads with CAP_SYS_NICE dropped show what such a user gets.
WITHOUT_RT=()
[[ $(id -u) == 0 ]] && command -v setpriv > /dev/null && WITHOUT_RT=(setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice)
HAVE_MBPOLL=0
command -v mbpoll > /dev/null && HAVE_MBPOLL=1
((HAVE_MBPOLL)) || echo "bench/run.sh: mbpoll not found (apt-get install mbpoll); its rows stay empty" >&2

WORK=$(mktemp -d "${TMPDIR:-/tmp}/z520bench.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$WORK"
}
# Ends one of our processes and drops it from the list, so its number is never signalled again.
stop() {
  local pid=$1 kept=() p
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  for p in "${PIDS[@]}"; do [[ $p == "$pid" ]] || kept+=("$p"); done
  PIDS=("${kept[@]}")
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { echo "bench: $*" >&2; }

# The value of key in a line of key=value pairs.
field() { tr ' ' '\n' <<< "$2" | sed -n "s/^$1=//p"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
now_ns() { date +%s%N; }

start_sim() {
  local baud=$1 link=$WORK/drive$1
  "$SIM" --pace --baud "$baud" --address "$ADDRESS" --link "$link" < /dev/null > "$WORK/sim$baud.log" 2>&1 &
  SIM_PID=$!
  PIDS+=("$SIM_PID")
  for _ in $(seq 50); do
    [[ -e $link ]] && return 0
    sleep 0.1
  done
  echo "bench/run.sh: z520sim at $baud baud did not start" >&2
  cat "$WORK/sim$baud.log" >&2
  exit 1
}

# N back-to-back reads in one mbpoll run: the slave address listed N times with -1 polls each
# once, with no poll period between them. Prints the answers counted and mbpoll's CPU time
# (user+sys, s), taken from the kernel's rusage in microseconds rather than clock ticks.
mbpoll_run() {
  local baud=$1 count=$2 addresses
  addresses=$(yes "$ADDRESS" | head -n "$count" | paste -sd, -)
  python3 - "$((2 * PDID + 1))" mbpoll -m rtu -b "$baud" -P odd -a "$addresses" -0 -r $((2 * PDID)) -c 2 \
    -t 4:hex -1 "$WORK/drive$baud" << 'EOF'
import resource, subprocess, sys
out = subprocess.run(sys.argv[2:], capture_output=True, text=True).stdout
answered = sum(line.startswith("[%s]:" % sys.argv[1]) for line in out.splitlines())
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(answered, usage.ru_utime + usage.ru_stime)
EOF
}

# Reads per second of mbpoll and its CPU per 1000 reads (ms), both without its start-up:
# (N - 1) / (t(N) - t(1)) and the same difference of CPU times. Sets MBPOLL_RATE, MBPOLL_CPU.
mbpoll_rate() {
  local baud=$1 count=$2 t0 t1 t2 one many
  MBPOLL_RATE=0 MBPOLL_CPU=0
  t0=$(now_ns); one=$(mbpoll_run "$baud" 1); t1=$(now_ns)
  many=$(mbpoll_run "$baud" "$count"); t2=$(now_ns)
  if [[ ${one%% *} != 1 || ${many%% *} != "$count" ]]; then
    log "mbpoll at $baud baud: ${many%% *} of $count reads answered"
    return
  fi
  MBPOLL_RATE=$(calc "%.2f" "($count - 1) / ((($t2 - $t1) - ($t1 - $t0)) / 1e9)")
  MBPOLL_CPU=$(calc "%.2f" "1e6 * (${many#* } - ${one#* }) / ($count - 1)")
}

# Peak RSS (kB) of one z520ctl command against the paced drive.
ctl_rss() {
  local baud=$1
  mkdir -p "$WORK/ctl"
  /usr/bin/time -f "%M" -o "$WORK/ctl.time" "$CTL" --data-dir "$WORK/ctl" --device "$WORK/drive$baud" --baud "$baud" \
    --address "$ADDRESS" read ACC > /dev/null || { log "z520ctl at $baud baud failed"; return; }
  cat "$WORK/ctl.time"
}

# The desktop program on its own simulated drive, left alone: its CPU use as % of one core and
# its peak RSS (kB) go to R. Not run in a subshell, so that the exit trap knows the process.
gui_idle() {
  local baud=$1 data=$WORK/gui$1 pid hz before after
  mkdir -p "$data"
  printf 'BaudRate = %s\r\n' "$baud" > "$data/z520octools.INI"
  "$GUI" --simulate --data-dir "$data" -platform offscreen > "$WORK/gui$baud.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  sleep "$SETTLE_SECONDS"
  hz=$(getconf CLK_TCK)
  before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  sleep "$IDLE_SECONDS"
  after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  R[guiRss,$baud]=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  R[guiCpu,$baud]=$(calc "%.2f" "100 * ($after - $before) / $hz / $IDLE_SECONDS")
  stop "$pid"
}

declare -A R  # results by "name,baud"

for baud in "${BAUDS[@]}"; do
  start_sim "$baud"
  device=$WORK/drive$baud
  ours=() plain=() theirs=() cpu=() plainCpu=() theirCpu=()
  for ((i = 0; i < REPEATS; i++)); do
    log "$baud baud: ${READS[$baud]} reads ($((i + 1))/$REPEATS)"
    line=$("$BENCH" reads --device "$device" --baud "$baud" --address "$ADDRESS" --pdid "$PDID" --count "${READS[$baud]}") || true
    [[ $(field failures "$line") == 0 ]] || log "failed reads: $line"
    ours+=("$(field per_second "$line")")
    cpu+=("$(field cpu_ms_per_1000 "$line")")
    R[readWire,$baud]=$(field wire_per_second "$line")
    if ((${#WITHOUT_RT[@]})); then
      line=$("${WITHOUT_RT[@]}" "$BENCH" reads --device "$device" --baud "$baud" --address "$ADDRESS" --pdid "$PDID" \
        --count "${READS[$baud]}") || true
      plain+=("$(field per_second "$line")")
      plainCpu+=("$(field cpu_ms_per_1000 "$line")")
    fi
    if ((HAVE_MBPOLL)); then
      mbpoll_rate "$baud" "${READS[$baud]}"
      theirs+=("$MBPOLL_RATE")
      theirCpu+=("$MBPOLL_CPU")
    fi
  done
  R[reads,$baud]=$(median "${ours[@]}")
  R[readCpu,$baud]=$(median "${cpu[@]}")
  if ((${#plain[@]})); then
    R[readsPlain,$baud]=$(median "${plain[@]}")
    R[readCpuPlain,$baud]=$(median "${plainCpu[@]}")
  fi
  R[readRatio,$baud]=$(calc "%.3f" "${R[reads,$baud]} / ${R[readWire,$baud]}")
  if ((HAVE_MBPOLL)); then
    R[mbpoll,$baud]=$(median "${theirs[@]}")
    R[mbpollCpu,$baud]=$(median "${theirCpu[@]}")
    R[oursTheirs,$baud]=$(calc "%.3f" "(${R[mbpoll,$baud]} > 0 ? ${R[reads,$baud]} / ${R[mbpoll,$baud]} : 0)")
  fi

  log "$baud baud: list and describe"
  line=$("$BENCH" describe --device "$device" --baud "$baud" --address "$ADDRESS" "${DESCRIBE_LIMIT[@]}") || true
  [[ $(field failures "$line") == 0 ]] || log "failed descriptions: $line"
  R[described,$baud]=$(field items "$line")
  R[describeSeconds,$baud]=$(field seconds "$line")
  R[describeWire,$baud]=$(field wire_seconds "$line")
  R[describeRatio,$baud]=$(field ratio "$line")
  R[describeCpu,$baud]=$(field cpu_ms_per_1000 "$line")

  # Both run at the wire limit of the transactions they make (the formula above, counted by
  # z520bench from the frames themselves).
  for measure in settings-upload cns-download; do
    log "$baud baud: $measure"
    line=$("$BENCH" "$measure" --device "$device" --baud "$baud" --address "$ADDRESS") || true
    [[ $(field failures "$line") == 0 ]] || log "failed $measure: $line"
    R[$measure,$baud]=$(field seconds "$line")
    R[${measure}Wire,$baud]=$(field wire_seconds "$line")
    R[${measure}Ratio,$baud]=$(field ratio "$line")
  done
  if [[ -x $SCOPE_UPLOAD ]]; then
    log "$baud baud: a whole scope recording read out"
    line=$("$SCOPE_UPLOAD" --device "$device" --baud "$baud") || log "scope upload: $line"
    R[scopeSeconds,$baud]=$(field seconds "$line")
    R[scopeRatio,$baud]=$(field ratio "$line")
  fi
  if [[ $baud == 38400 ]]; then
    log "$baud baud: configuration page refreshes"
    PAGE_LINES=$("$BENCH" pages --device "$device" --baud "$baud" --address "$ADDRESS" --count $((QUICK ? 3 : 9))) ||
      log "page refresh failed: $PAGE_LINES"
  fi

  log "$baud baud: z520ctl peak memory"
  R[ctlRss,$baud]=$(ctl_rss "$baud")
  if [[ -x $GUI ]]; then
    log "$baud baud: z520octools idle for $IDLE_SECONDS s"
    gui_idle "$baud"
  fi
  stop "$SIM_PID"
done

if [[ -x $HISTORY ]]; then
  log "history: 25000 records"
  line=$("$HISTORY" 2> /dev/null) || log "history: $line"
  R[historyFormat]=$(field format_ms "$line")
  R[historyPaint]=$(field paint_ms "$line")
  R[historyPages]=$(field pages "$line")
fi

if [[ -x $SCOPE_PAINT ]]; then
  log "scope: repaint of 4 x 2048 points, cursor, idle window"
  line=$(QT_QPA_PLATFORM=offscreen "$SCOPE_PAINT" 2> /dev/null) || log "scope paint: $line"
  R[scopePaint]=$(field median_ms "$line")
  R[scopePaintWorst]=$(field worst_ms "$line")
  R[scopeCursorRedraws]=$(field curve_redraws_during_cursor "$line")
  R[scopeIdleCpu]=$(field idle_window_cpu_percent "$line")
fi
if [[ -x $GUI_PAGES ]]; then
  log "z520octools --simulate: main view, then the Status page, $IDLE_SECONDS s each"
  line=$("$GUI_PAGES" "$IDLE_SECONDS" 2> /dev/null) || log "status page: $line"
  R[pageIdleCpu]=$(field idle_cpu_percent "$line")
  R[pageStatusCpu]=$(field status_cpu_percent "$line")
  R[pageStatusRecords]=$(field status_records_per_second "$line")
fi

# ---- the table ----

value() { echo "${R[$1]:-n/a}"; }
mib() { [[ ${R[$1]:-} ]] && calc "%.1f" "${R[$1]} / 1024" || echo "n/a"; }
# "yes" when every baud's value satisfies the awk condition on v.
met() {
  local key=$1 condition=$2 baud v
  for baud in "${BAUDS[@]}"; do
    v=${R[$key,$baud]:-}
    [[ -n $v ]] && awk "BEGIN { v = $v; exit !($condition) }" || { echo "no"; return; }
  done
  echo "yes"
}
# a/b for one baud, or n/a.
ratio_of() {
  local a=${R[$1,$3]:-} b=${R[$2,$3]:-}
  [[ -n $a && -n $b ]] && awk "BEGIN { exit !($b > 0) }" && calc "%.3f" "$a / $b" || echo "n/a"
}
cpu_met() {
  local baud
  for baud in "${BAUDS[@]}"; do
    [[ -n ${R[readCpu,$baud]:-} && -n ${R[mbpollCpu,$baud]:-} ]] &&
      awk "BEGIN { exit !(${R[readCpu,$baud]} <= ${R[mbpollCpu,$baud]}) }" || { echo "no"; return; }
  done
  echo "yes"
}
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }

described="every PDID (${R[described,38400]})"
((QUICK)) && described="the list and ${R[described,38400]} PDIDs"
echo
echo "| measure | 38400 | 9600 | target | met? |"
echo "|---|---|---|---|---|"
row "PDID reads per second, z520bench" "$(value reads,38400)" "$(value reads,9600)" "" ""
row "wire limit for reads per second" "$(value readWire,38400)" "$(value readWire,9600)" "" ""
row "reads: ratio to the wire limit" "$(value readRatio,38400)" "$(value readRatio,9600)" "≥ 0.95" \
  "$(met readRatio 'v >= 0.95')"
row "PDID reads per second, z520bench without real-time priority" "$(value readsPlain,38400)" \
  "$(value readsPlain,9600)" "" ""
row "PDID reads per second, mbpoll" "$(value mbpoll,38400)" "$(value mbpoll,9600)" "" ""
row "reads: ours / mbpoll" "$(value oursTheirs,38400)" "$(value oursTheirs,9600)" "≥ 1.00" \
  "$(met oursTheirs 'v >= 1.0')"
row "list and describe $described, s" "$(value describeSeconds,38400)" "$(value describeSeconds,9600)" "" ""
row "wire limit for the same, s" "$(value describeWire,38400)" "$(value describeWire,9600)" "" ""
row "descriptions: ratio to the wire limit" "$(value describeRatio,38400)" "$(value describeRatio,9600)" "≥ 0.95" \
  "$(met describeRatio 'v >= 0.95')"
row "settings upload (list, descriptions, 280 tasks), s" "$(value settings-upload,38400)" \
  "$(value settings-upload,9600)" "" ""
row "settings upload: ratio to the wire limit" "$(value settings-uploadRatio,38400)" \
  "$(value settings-uploadRatio,9600)" "≥ 0.95" "$(met settings-uploadRatio 'v >= 0.95')"
row "CNS download of the drive's own file, s" "$(value cns-download,38400)" "$(value cns-download,9600)" "" ""
row "CNS download: ratio to the wire limit" "$(value cns-downloadRatio,38400)" "$(value cns-downloadRatio,9600)" \
  "≥ 0.95" "$(met cns-downloadRatio 'v >= 0.95')"
row "CPU per 1000 reads (user+sys), ms, z520bench" "$(value readCpu,38400)" "$(value readCpu,9600)" "" ""
row "CPU per 1000 reads, ms, z520bench without real-time priority" "$(value readCpuPlain,38400)" \
  "$(value readCpuPlain,9600)" "" ""
row "CPU per 1000 reads, ms, mbpoll" "$(value mbpollCpu,38400)" "$(value mbpollCpu,9600)" "" ""
row "CPU per read: ours / mbpoll" "$(ratio_of readCpu mbpollCpu 38400)" "$(ratio_of readCpu mbpollCpu 9600)" "≤ 1.00" \
  "$(cpu_met)"
row "CPU per 1000 list/description transactions, ms" "$(value describeCpu,38400)" "$(value describeCpu,9600)" "" ""
row "z520ctl read ACC: peak RSS, MiB" "$(mib ctlRss,38400)" "$(mib ctlRss,9600)" "" ""
row "z520octools --simulate idle ${IDLE_SECONDS} s: peak RSS, MiB" "$(mib guiRss,38400)" "$(mib guiRss,9600)" "" ""
row "z520octools --simulate idle ${IDLE_SECONDS} s: CPU, % of one core" "$(value guiCpu,38400)" "$(value guiCpu,9600)" \
  "< 2" "$(met guiCpu 'v < 2')"
row "scope: read out a 4-channel recording, s" "$(value scopeSeconds,38400)" "$(value scopeSeconds,9600)" "" ""
row "scope read-out: ratio of the wire limit to the time taken" "$(value scopeRatio,38400)" "$(value scopeRatio,9600)" "≥ 0.95" \
  "$(met scopeRatio 'v >= 0.95')"
row "scope: repaint of 4 × 2048 points, median (worst), ms" "$(value scopePaint) ($(value scopePaintWorst))" "—" "< 16" \
  "$(awk "BEGIN { exit !(${R[scopePaint]:-99} < 16) }" && echo yes || echo no)"
row "scope: curve redraws while the cursor crosses the graph" "$(value scopeCursorRedraws)" "—" "0" \
  "$([[ ${R[scopeCursorRedraws]:-x} == 0 ]] && echo yes || echo no)"
row "scope window open and idle 10 s: CPU of its thread, % of one core" "$(value scopeIdleCpu)" "—" "< 2" \
  "$(awk "BEGIN { exit !(${R[scopeIdleCpu]:-99} < 2) }" && echo yes || echo no)"
row "z520octools --simulate at 38400, main view: CPU, % of one core" "$(value pageIdleCpu)" "—" "< 2" \
  "$(awk "BEGIN { exit !(${R[pageIdleCpu]:-99} < 2) }" && echo yes || echo no)"
row "z520octools --simulate at 38400, Status page open: CPU, % of one core" "$(value pageStatusCpu)" "—" "< 2" \
  "$(awk "BEGIN { exit !(${R[pageStatusCpu]:-99} < 2) }" && echo yes || echo no)"
row "history records per second with the Status page open (polling not recorded)" "$(value pageStatusRecords)" "—" \
  "0" "$(awk "BEGIN { exit !(${R[pageStatusRecords]:-1} == 0) }" && echo yes || echo no)"
row "history: format 25000 records, ms" "$(value historyFormat)" "—" "" ""
row "history: paint 25000 records ($(value historyPages) pages), ms" "$(value historyPaint)" "—" "" ""

# Selecting a tab reads its page on a worker; the time until the page is filled, against the
# wire time of its reads.
if [[ -n ${PAGE_LINES:-} ]]; then
  echo
  echo "| configuration page at 38400 baud | reads | filled, ms | wire, ms | × wire | target | met? |"
  echo "|---|---|---|---|---|---|---|"
  while read -r line; do
    times=$(field times_wire "$line")
    printf '| %s | %s | %s | %s | %s | ≤ 1.1 | %s |\n' "$(field page "$line")" "$(field reads "$line")" \
      "$(field median_ms "$line")" "$(field wire_ms "$line")" "$times" \
      "$(awk "BEGIN { print ($times <= 1.1) ? \"yes\" : \"no\" }")"
  done <<< "$PAGE_LINES"
fi
