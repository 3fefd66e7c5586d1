#!/usr/bin/env bash
# Start-up measurement of the client against an empty Qt window: the time from
# launch to the first window on screen (cold start, median of the runs) and the
# resident memory at that window, of the main process alone and with every
# process it started (the web engine's helpers among them).
#
#   app/bench/measure_startup.sh [build folder] [runs]
#
# Needs a build configured with -DMORVIA_WITH_BENCH=ON. Without a display the
# programs run under Xvfb (1280x800). Memory is read 1.5 s after the first
# window, once start-up work has settled. Each run has its own empty client
# home (MORVIA_HOME).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
client=$build/out/morvia
empty=$build/bench/bench_empty_window
for p in "$client" "$empty"; do
  [ -x "$p" ] || { echo "missing $p (build with -DMORVIA_WITH_BENCH=ON)" >&2; exit 1; }
done

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  display=":$(( 200 + RANDOM % 100 ))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Resident kB of a process and of all its descendants.
rss_of() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_of() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree_of "$c"; done
}

# One run: prints "<ms> <main kB> <tree kB> <processes> <main kB before the web engine>".
measure() {
  local program=$1 scratch out pid line ms before=0 main=0 total=0 count=0
  scratch=$(mktemp -d)
  out=$scratch/out
  MORVIA_HOME=$scratch/home \
    MORVIA_STARTUP_PROBE=1 MORVIA_PROBE_T0_NS=$(date +%s%N) "$program" >"$out" 2>"$scratch/err" &
  pid=$!
  for _ in $(seq 1 300); do
    grep -q '^first-window-ms=' "$out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  line=$(grep -m1 '^first-window-ms=' "$out" || true)
  if [ -z "$line" ]; then
    echo "no window from $program; its errors:" >&2
    cat "$scratch/err" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$scratch"
    return 1
  fi
  ms=${line#first-window-ms=}
  # The lobby shows its start page 200 ms after it is made, which starts the
  # web engine: the resident set until then is the last sample taken before
  # the engine's library is mapped.
  before=$(rss_of "$pid")
  for _ in $(seq 1 100); do
    grep -q libQt6WebEngineCore "/proc/$pid/maps" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    before=$(rss_of "$pid")
    sleep 0.01
  done
  sleep 1.5
  main=$(rss_of "$pid")
  for p in $(tree_of "$pid"); do
    total=$(( total + $(rss_of "$p") ))
    count=$(( count + 1 ))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
  echo "$ms $main $total $count $before"
}

# The median of one column of the runs' lines.
median() { cut -d' ' -f"$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
  local name=$1 program=$2 lines
  lines=$(for _ in $(seq 1 "$runs"); do measure "$program"; done)
  printf "%-13s first window %7.1f ms (median of %d; runs: %s)   RSS main before the web engine %6.1f MB; settled: main %6.1f MB, with children %6.1f MB (%d processes)\n" \
    "$name" "$(median 1 <<<"$lines")" "$runs" "$(cut -d' ' -f1 <<<"$lines" | tr '\n' ' ' | sed 's/ $//')" \
    "$(awk -v k="$(median 5 <<<"$lines")" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(median 2 <<<"$lines")" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(median 3 <<<"$lines")" 'BEGIN { print k / 1024 }')" "$(median 4 <<<"$lines")"
}

report "empty window" "$empty"
report "morvia" "$client"
