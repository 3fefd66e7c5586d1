#!/usr/bin/env bash
# Start-up measurement of the client against an empty Qt window: the time from
# launch to the first window on screen (cold start, median of the runs), the
# processor time the process spent to reach it (steadier than the wall time
# on a busy machine) and the resident memory at that window, of the main
# process alone and with every process it started (the web engine's helpers
# among them). Then the memory as
# a user meets the sign-in dialog, with the start page shown behind it: the
# proportional set (PSS, shared pages counted once across the processes) of
# the client's whole process tree against a bare Qt program showing one web
# page, read 3 s after the first window.
#
#   app/bench/measure_startup.sh [build folder] [runs]
#
# First the first window alone, both programs in turn for
# MORVIA_STARTUP_ROUNDS rounds (20), then [runs] runs of each (5) for the
# memory figures.
#
# Needs a build configured with -DMORVIA_WITH_BENCH=ON. Without a display the
# programs run under Xvfb (1280x800). Memory is read 1.5 s after the first
# window, once start-up work has settled. Each run has its own empty client
# home (MORVIA_HOME).
set -euo pipefail
# A desktop session has a session bus. Without one every Qt program that asks
# for it (the notification area, accessibility) forks an autolaunch helper
# that a user never meets: both programs run under a bus of their own.
# MORVIA_STARTUP_NO_BUS=1 measures without one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ "${MORVIA_STARTUP_NO_BUS:-0}" != 1 ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
client=$build/out/morvia
empty=$build/bench/bench_empty_window
webview=$build/bench/bench_empty_webview
for p in "$client" "$empty" "$webview"; do
  [ -x "$p" ] || { echo "missing $p (build with -DMORVIA_WITH_BENCH=ON)" >&2; exit 1; }
done

# Run as root, the web engine needs its sandbox off; the client switches it
# off itself, the bare web view needs to be told.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

pids=()
work=$(mktemp -d /tmp/morvia-startup-XXXXXX)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

src=$root
out=$build/out
# shellcheck source=../../scripts/lib/e2e-common.sh
source "$root/scripts/lib/e2e-common.sh"
[ -n "${DISPLAY:-}" ] || e2e_start_xvfb

# The local service, so that the client's start page loads as a user sees it;
# the bare web view shows the same page.
e2e_start_service "$root/service/data/seed.json"
start_page="http://127.0.0.1:$(sed -n 's/^http=//p' "$work/ports")/index.aspx"

# Resident kB of a process and of all its descendants.
rss_of() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# Proportional kB of a process (its share of each page it maps).
pss_of() { awk '/^Pss:/ {print $2; exit}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
tree_of() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree_of "$c"; done
}

# One run: prints "<ms> <main kB> <tree kB> <processes> <main kB before the web engine> <tree PSS kB>
# <processor ms to the first window>".
measure() {
  local program=$1 scratch out pid line ms cpu before=0 main=0 total=0 count=0 pss=0
  shift
  scratch=$(mktemp -d)
  out=$scratch/out
  MORVIA_HOME=$scratch/home MORVIA_RUNTIME_DIR=$scratch/run MORVIA_SITE_QUERY="127.0.0.1:$site_query" \
    MORVIA_STARTUP_PROBE=1 MORVIA_PROBE_T0_NS=$(date +%s%N) "$program" "$@" >"$out" 2>"$scratch/err" &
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
  cpu=$(sed -n 's/^first-window-cpu-ms=//p' "$out" | head -1)
  # The lobby shows its start page 200 ms after its first paint, which starts the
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
  # The start page has been shown by now (it loads within a second).
  sleep 1.5
  for p in $(tree_of "$pid"); do
    pss=$(( pss + $(pss_of "$p") ))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
  echo "$ms $main $total $count $before $pss ${cpu:-0}"
}

# The median of one column of the runs' lines.
median() { cut -d' ' -f"$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
  local name=$1 lines
  shift
  lines=$(for _ in $(seq 1 "$runs"); do measure "$@"; done)
  echo "$name $(median 6 <<<"$lines")" >>"$pss_file"
  printf "%-13s first window %7.1f ms (median of %d; runs: %s), processor time to it %6.1f ms   RSS main before the web engine %6.1f MB; settled: main %6.1f MB, with children %6.1f MB (%d processes)\n" \
    "$name" "$(median 1 <<<"$lines")" "$runs" "$(cut -d' ' -f1 <<<"$lines" | tr '\n' ' ' | sed 's/ $//')" \
    "$(median 7 <<<"$lines")" \
    "$(awk -v k="$(median 5 <<<"$lines")" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(median 2 <<<"$lines")" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(median 3 <<<"$lines")" 'BEGIN { print k / 1024 }')" "$(median 4 <<<"$lines")"
}

# The first window alone, the two programs in turn (each run ends at its
# first window): a machine's speed drifts over a minute, so runs of one
# program taken together and then the other's compare the drift as much as
# the programs. Prints the medians and the median of each round's ratio.
timing_rounds=${MORVIA_STARTUP_ROUNDS:-20}
first_window_ms() {
  local scratch ms pid watchdog
  scratch=$(mktemp -d)
  # A run that shows no window is stopped after a minute and not counted.
  sleep 60 >/dev/null 2>&1 &
  watchdog=$!
  MORVIA_HOME=$scratch/home MORVIA_RUNTIME_DIR=$scratch/run MORVIA_SITE_QUERY="127.0.0.1:$site_query" \
    MORVIA_STARTUP_PROBE=1 MORVIA_STARTUP_PROBE_EXIT=1 MORVIA_PROBE_T0_NS=$(date +%s%N) "$1" >"$scratch/out" 2>/dev/null &
  pid=$!
  wait -n "$pid" "$watchdog" 2>/dev/null || true
  kill "$pid" "$watchdog" 2>/dev/null || true
  wait "$pid" "$watchdog" 2>/dev/null || true
  ms=$(sed -n 's/^first-window-ms=//p' "$scratch/out" | head -1)
  rm -rf "$scratch"
  echo "${ms:-0}"
}
# A program started right after another run of itself finds its libraries
# warm in the processor's caches (the same binary twice in a row came up
# 4-6 ms sooner the second time): the order turns each round, so that each
# program follows itself in half its runs and the other program in the rest.
rounds=$(for i in $(seq 1 "$timing_rounds"); do
  if [ $((i % 2)) = 1 ]; then
    e=$(first_window_ms "$empty")
    m=$(first_window_ms "$client")
  else
    m=$(first_window_ms "$client")
    e=$(first_window_ms "$empty")
  fi
  echo "$e $m"
done)
awk -v n="$timing_rounds" '
  function median(a, k,   i, j, t) {
    for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  $1 > 0 && $2 > 0 { k++; e[k] = $1; m[k] = $2; r[k] = $2 / $1 }
  END { if (!k) { print "no first window measured"; exit 1 }
        printf "first window, %d rounds of each in turn: morvia %.1f ms, empty window %.1f ms (medians); morvia / empty window per round: median %.2fx\n",
          k, median(m, k), median(e, k), median(r, k) }' <<<"$rounds"

pss_file=$(mktemp)
report "empty window" "$empty"
report "web view" "$webview" "$start_page"
report "morvia" "$client"
# With a web page shown: the client's process tree against the bare web view's.
awk '{ v[$1 == "morvia" ? "m" : $1 == "web" ? "w" : "e"] = $NF }
  END { printf "PSS of the whole process tree 3 s after the first window: morvia %.1f MB, bare web view %.1f MB (%.2fx), empty window %.1f MB\n",
        v["m"] / 1024, v["w"] / 1024, (v["w"] > 0 ? v["m"] / v["w"] : 0), v["e"] / 1024 }' "$pss_file"
rm -f "$pss_file"
