#!/usr/bin/env bash
# What an idle client costs: the processor time of the client's own process
# while a signed-in member sits at the lobby, then in room 2001 with nothing
# happening, each against an empty Qt window left idle for as long in the same run. Read from
# /proc/<pid>/stat (user + system time) over a window of [seconds] (20),
# printed as a share of one core and as a ratio to the empty window. The web
# engine's helper processes are shown beside it, not counted in it.
#
#   bench/measure_idle.sh [build folder] [seconds] [runs]
#
# Needs a build with -DMORVIA_WITH_BENCH=ON (the empty window), Xvfb,
# xdotool and python3. Runs the client under its own Xvfb against the local
# service with the shipped seed; alice (demo1001) signs in, the hall's link
# of room 2001 takes her into the room. [runs] (3) of each; the median is
# shown with the runs beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-20}
runs=${3:-3}
out=$build/out
src=$root
shots=${TMPDIR:-/tmp}/morvia-idle-shots  # a failed step's picture
empty=$build/bench/bench_empty_window
for p in "$out/morvia" "$out/local-service" "$empty"; do
  [ -x "$p" ] || { echo "missing $p (build with -DMORVIA_WITH_BENCH=ON)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# shellcheck source=../scripts/lib/e2e-common.sh
source "$root/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool python3
e2e_slow=${MORVIA_E2E_SLOW:-3}
hz=$(getconf CLK_TCK)

# Processor ticks (user + system) of a process; of a process and every
# process below it.
ticks_of() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
tree_of() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree_of "$c"; done
}
tree_ticks() {
  local p sum=0
  for p in $(tree_of "$1"); do sum=$((sum + $(ticks_of "$p"))); done
  echo "$sum"
}
# Percent of a core the process (and, second, its helpers) used over the
# window; the empty window runs idle beside it over the same seconds.
# Prints "<client %> <helpers %> <empty window %>".
measure_window() {
  local pid=$1 epid a0 t0 e0 a1 t1 e1 start end
  "$empty" >/dev/null 2>&1 &
  epid=$!
  # The empty window's start is over once its first paint is behind it.
  poll 10 eval "xdotool search --onlyvisible --pid $epid >/dev/null 2>&1" || true
  sleep 1
  start=$(date +%s%N)
  a0=$(ticks_of "$pid") t0=$(tree_ticks "$pid") e0=$(ticks_of "$epid")
  sleep "$seconds"
  a1=$(ticks_of "$pid") t1=$(tree_ticks "$pid") e1=$(ticks_of "$epid")
  end=$(date +%s%N)
  kill "$epid" 2>/dev/null || true
  wait "$epid" 2>/dev/null || true
  awk -v a=$((a1 - a0)) -v t=$((t1 - t0)) -v e=$((e1 - e0)) -v hz="$hz" -v ns=$((end - start)) \
    'BEGIN { s = ns / 1e9; printf "%.2f %.2f %.2f\n", 100 * a / hz / s, 100 * (t - a) / hz / s, 100 * e / hz / s }'
}

# One run: a client signed in at the lobby, then in room 2001. Prints
# "<phase> <client %> <helpers %> <empty %>" lines.
one_run() {
  (
    e2e_workdir idle
    e2e_start_service "$root/service/data/seed.json"
    e2e_start_xvfb
    inspector=$(e2e_free_port)
    e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" >/dev/null
    e2e_find_login_dialog >/dev/null
    [ -n "$dialog" ] || { echo "no login dialog" >&2; exit 1; }
    e2e_type_login alice demo1001 >/dev/null
    poll 30 grep -q "user 10001 signed in" "$work/service.log" || { echo "alice did not sign in" >&2; exit 1; }
    # The lobby: its hall page shown and the start settled.
    poll 30 python3 "$src/scripts/lib/page_probe.py" page "$inspector" lobby.html "" >/dev/null 2>&1 ||
      { echo "the hall page did not come" >&2; exit 1; }
    sleep 5
    echo "lobby $(measure_window "$client")"
    e2e_enter_room_from_hall "$inspector" 2001 10001 alice >/dev/null || { echo "alice did not enter room 2001" >&2; exit 1; }
    sleep 5
    echo "room $(measure_window "$client")"
  )
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lines=""
for i in $(seq 1 "$runs"); do
  echo "run $i of $runs ($seconds s each)" >&2
  lines+=$(one_run)$'\n'
done
echo "$lines" | sed '/^$/d' >&2
echo "idle figure: client's process (% of a core) | its web helpers | empty Qt window | ratio"
for phase in lobby room; do
  sel=$(echo "$lines" | awk -v p="$phase" '$1 == p')
  [ -n "$sel" ] || continue
  c=$(awk '{ print $2 }' <<<"$sel" | median)
  h=$(awk '{ print $3 }' <<<"$sel" | median)
  e=$(awk '{ print $4 }' <<<"$sel" | median)
  runs_c=$(awk '{ print $2 }' <<<"$sel" | tr '\n' ' ' | sed 's/ $//')
  awk -v p="$phase" -v c="$c" -v h="$h" -v e="$e" -v r="$runs_c" 'BEGIN {
    printf "idle at the %-5s  %6.2f %% (runs: %s) | %6.2f %% | %5.2f %% | %s\n", p, c, r, h, e,
      (e > 0 ? sprintf("%.1fx", c / e) : "-") }'
done
