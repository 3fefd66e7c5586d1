#!/usr/bin/env bash
# What an idle client costs, as a user's `top` shows it: the processor time
# of the client's process and of every process below it (the web engine's
# helpers: its zygotes and page processes) while a signed-in member sits
# idle, in each state an idle client is left in:
#
#   lobby      the hall page shown, nothing happening
#   room       in room 2001 (entered through the hall's link), nothing happening
#   covered    the room under another window that covers the whole screen
#   minimised  the main frame minimised with its caption button
#   restored   (with a window manager) the main frame brought back; the room
#              must draw at once, and idles as before
#   banner     (with the tests built, tests/test_gift_glue) carol enters and
#              sends alice two castles: the big gift's banner scrolls over the
#              room (on for as long as it is the last big gift); the banner's
#              share is that figure less the room's
#
# Each window of [seconds] (20) is read from /proc (bench/idle_sample.py:
# user + system time of the process and of every process below it) beside an
# empty Qt window started for it and left idle over the same seconds, the
# floor. Every state is measured twice a run: on a display without a window
# manager and on one with openbox (when installed), as users' desktops
# differ in who minimises and stacks the windows. [runs] (3) of each; the
# median is shown with the runs beside it.
#
#   bench/measure_idle.sh [build folder] [seconds] [runs]
#
#   MORVIA_IDLE_WM=both|none|openbox     the displays (both)
#   MORVIA_IDLE_PHASES="room covered"    the states measured (all; the lobby
#                                        and the room are passed through anyway)
#   MORVIA_IDLE_INSTALLED=<folder>       an installation's client, started by
#                                        its launcher morvia-local with the
#                                        service it carries (make one with
#                                        `cmake --install <build> --prefix
#                                        <folder> --strip`, the tree the
#                                        installer packs, or with the installer)
#   MORVIA_IDLE_THREADS=<n>              the busiest <n> threads of the tree in
#                                        each window, on standard error
#   MORVIA_IDLE_ANIMATE=1                once in the room, a small picture that
#                                        turns without end is put at the end of
#                                        a chat pane (through the inspector), as
#                                        a line with an animated picture is: what
#                                        a page that animates costs in each state
#   MORVIA_IDLE_SETTLE=<seconds>         how long each state is left before
#                                        its window (30): the pages of a room
#                                        just entered keep their processes
#                                        busy for some 15 s (their first
#                                        layouts, scripts and collections),
#                                        which is the entry's cost, not idle
#   MORVIA_IDLE_FIRST_SIGN_IN=1          alice signs in for the first time on
#                                        the machine, as a new user does (the
#                                        guides and prompts of a first sign-in
#                                        come up); else as a returning member
#
# Beside each figure: how many of the client's pages the web engine counts
# as on the screen (document.visibilityState, read after the window), and a
# picture of the screen in $TMPDIR/morvia-idle-shots/idle-<display>-<state>.png.
#
# Needs a build with -DMORVIA_WITH_BENCH=ON (the empty window), Xvfb,
# xdotool, xprop, ImageMagick and python3. Runs the client under its own Xvfb
# against the local service with the shipped seed; alice (demo1001) signs in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-20}
runs=${3:-3}
out=$build/out
src=$root
shots=${TMPDIR:-/tmp}/morvia-idle-shots
empty=$build/bench/bench_empty_window
helper=$build/tests/test_gift_glue # carol, who sends the big gift
installed=${MORVIA_IDLE_INSTALLED:-}
phases=" ${MORVIA_IDLE_PHASES:-lobby room covered minimised restored banner} "
threads=${MORVIA_IDLE_THREADS:-0}
settle=${MORVIA_IDLE_SETTLE:-30}
[ -z "${MORVIA_IDLE_FIRST_SIGN_IN:-}" ] || e2e_first_sign_in=1
for p in "$empty" ${installed:+"$installed/morvia-local"} ${installed:-"$out/morvia" "$out/local-service"}; do
  [ -x "$p" ] || { echo "missing $p (build with -DMORVIA_WITH_BENCH=ON)" >&2; exit 1; }
done
[ -z "$installed" ] || out=$installed
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# shellcheck source=../scripts/lib/e2e-common.sh
source "$root/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool xprop import python3
e2e_slow=${MORVIA_E2E_SLOW:-3}
case ${MORVIA_IDLE_WM:-both} in
  none) displays="none" ;;
  openbox) displays="openbox" ;;
  *) displays="none openbox" ;;
esac
command -v openbox >/dev/null || displays=${displays/openbox/}
mkdir -p "$shots"

wanted() { [[ "$phases" == *" $1 "* ]]; }

# One window of the client idle in state <state> on display <wm>: prints
# "<wm> <state> <tree %> <client %> <helpers %> <empty window %> <pages on
# the screen> <pages>".
measure() {
  local wm=$1 state=$2 epid line shown
  "$empty" >/dev/null 2>&1 &
  epid=$!
  # The empty window's start is over once its first paint is behind it.
  poll 10 eval "xdotool search --onlyvisible --pid $epid >/dev/null 2>&1" || true
  sleep 1
  line=$(python3 "$root/bench/idle_sample.py" "$client" "$epid" "$seconds" "$threads" 2>"$work/threads")
  kill "$epid" 2>/dev/null || true
  wait "$epid" 2>/dev/null || true
  if [ -s "$work/threads" ]; then
    echo "  busiest threads, $wm $state:" >&2
    cat "$work/threads" >&2
  fi
  shown=$(python3 "$src/scripts/lib/page_probe.py" shown "$inspector" 2>/dev/null || echo "? ?")
  timeout 10 import -display "$display" -window root "$shots/idle-$wm-$state.png" 2>/dev/null || true
  echo "$wm $state $line $shown"
}

# Starts the client (an installation's through its launcher, which starts
# the service it carries; else the build's, beside the build's service);
# sets $client, $inspector, $login_port.
start_client() {
  inspector=$(e2e_free_port)
  if [ -z "$installed" ]; then
    e2e_start_service "$root/service/data/seed.json"
    e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" >/dev/null
    return 0
  fi
  local launcher state=$work/home/data/morvia/local-service
  mkdir -p "$work/home" "$work/run"
  env MORVIA_HOME="$work/home" MORVIA_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
    QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" "$installed/morvia-local" >"$work/morvia.log" 2>&1 &
  launcher=$!
  pids+=($launcher)
  e2e_step "the installation's client"
  client_started() { client=$(pgrep -P "$launcher" -x morvia || true); [ -n "$client" ]; }
  poll 30 client_started || { echo "the launcher started no client" >&2; cat "$work/morvia.log" >&2; exit 1; }
  # Ended before its launcher, which then stops the service.
  pids=("$client" "${pids[@]}")
  ln -sf "$state/local-service.log" "$work/service.log"
  login_port=$(sed -n 's/^login=//p' "$state"/ports.* 2>/dev/null | head -1)
}

# One run on display <wm> ("none" or "openbox"): prints the measure lines.
one_run() {
  local wm=$1
  (
    e2e_workdir idle
    e2e_start_xvfb
    [ "$wm" = none ] || e2e_start_wm >/dev/null
    start_client
    e2e_find_login_dialog >/dev/null
    [ -n "$dialog" ] || { echo "no login dialog" >&2; exit 1; }
    e2e_type_login alice demo1001 >/dev/null
    poll 30 grep -q "user 10001 signed in" "$work/service.log" || { echo "alice did not sign in" >&2; exit 1; }
    # The lobby: its hall page shown and the start settled.
    poll 30 python3 "$src/scripts/lib/page_probe.py" page "$inspector" lobby.html "" >/dev/null 2>&1 ||
      { echo "the hall page did not come" >&2; exit 1; }
    sleep "$settle"
    ! wanted lobby || measure "$wm" lobby
    e2e_enter_room_from_hall "$inspector" 2001 10001 alice >/dev/null || { echo "alice did not enter room 2001" >&2; exit 1; }
    if [ -n "${MORVIA_IDLE_ANIMATE:-}" ]; then
      python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "qnv:" "(function(){var s=document.createElement('style');
        s.textContent='@keyframes idlespin{to{transform:rotate(360deg)}}';document.head.appendChild(s);
        var d=document.createElement('div');d.style.cssText='width:16px;height:16px;background:#e33;'+
        'animation:idlespin 1s linear infinite';document.body.appendChild(d);return true;})()" >/dev/null ||
        { echo "no chat pane took the turning picture" >&2; exit 1; }
    fi
    sleep "$settle"
    ! wanted room || measure "$wm" room
    local main
    main=$(e2e_main_window)
    if wanted covered; then
      # An idle window over the whole screen, above the client.
      local cover w
      "$empty" >/dev/null 2>&1 &
      cover=$!
      pids+=($cover)
      cover_shown() { w=$(xdotool search --onlyvisible --pid "$cover" 2>/dev/null | head -1 || true); [ -n "$w" ]; }
      poll 10 cover_shown || { echo "the covering window did not come" >&2; exit 1; }
      xdotool windowsize "$w" 1280 800 windowmove "$w" 0 0 windowraise "$w"
      sleep "$settle"
      measure "$wm" covered
      kill "$cover"
      wait "$cover" 2>/dev/null || true
      e2e_wait_painted "$main" "the room uncovered" >/dev/null
    fi
    if wanted minimised; then
      e2e_click_minimise "$main"
      iconic() { xprop -id "$main" WM_STATE 2>/dev/null | grep -q Iconic; }
      if [ "$wm" != none ]; then
        poll 10 iconic || { echo "the main frame was not minimised" >&2; exit 1; }
      fi
      sleep "$settle"
      measure "$wm" minimised
      if [ "$wm" != none ]; then
        # Back from the task bar: the room must draw at once.
        xdotool windowactivate "$main" 2>/dev/null || xdotool windowmap "$main"
        poll 10 eval '! iconic' || { echo "the main frame did not come back" >&2; exit 1; }
        e2e_wait_painted "$main" "the restored room" >/dev/null
        timeout 10 import -display "$display" -window root "$shots/idle-$wm-restored-at-once.png" 2>/dev/null || true
        sleep "$settle"
        ! wanted restored || measure "$wm" restored
      else
        # Nobody on this display takes the frame back from its minimised
        # state: nothing follows in this run.
        exit 0
      fi
    fi
    wanted banner && [ -x "$helper" ] || exit 0
    # carol's connection sends no heartbeat: the service drops it after
    # 70 s, so she stays just past the window.
    touch "$work/done.1"
    MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_TO=10001 \
      MORVIA_E2E_GIFT_FROM=carol:demo1003 MORVIA_E2E_GIFTS=6002x2 \
      MORVIA_E2E_STAY_MS=$((seconds * 1000 + 30000)) MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
      MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
    pids+=($!)
    e2e_wait_panes "城堡" >/dev/null || { echo "the big gift's line did not come" >&2; exit 1; }
    sleep 2
    measure "$wm" banner
    touch "$work/done"
  )
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lines=""
for i in $(seq 1 "$runs"); do
  for wm in $displays; do
    echo "run $i of $runs, window manager: $wm ($seconds s each)" >&2
    lines+=$(one_run "$wm")$'\n'
  done
done
echo "$lines" | sed '/^$/d' >&2
echo "idle figure, % of a core: the whole tree (runs) | the client's process | its web helpers | empty Qt window | pages on the screen"
for wm in $displays; do
  for phase in lobby room covered minimised restored banner; do
    sel=$(echo "$lines" | awk -v w="$wm" -v p="$phase" '$1 == w && $2 == p')
    [ -n "$sel" ] || continue
    t=$(awk '{ print $3 }' <<<"$sel" | median)
    c=$(awk '{ print $4 }' <<<"$sel" | median)
    h=$(awk '{ print $5 }' <<<"$sel" | median)
    e=$(awk '{ print $6 }' <<<"$sel" | median)
    runs_t=$(awk '{ print $3 }' <<<"$sel" | tr '\n' ' ' | sed 's/ $//')
    shown=$(awk '{ print $7 "/" $8 }' <<<"$sel" | sort -u | tr '\n' ' ' | sed 's/ $//')
    awk -v w="$wm" -v p="$phase" -v t="$t" -v c="$c" -v h="$h" -v e="$e" -v r="$runs_t" -v s="$shown" 'BEGIN {
      printf "%-7s %-9s  %6.2f %% (runs: %s) | %5.2f %% | %5.2f %% | %5.2f %% | %s\n", (w == "none" ? "no wm" : w), p,
        t, r, c, h, e, s }'
  done
done
