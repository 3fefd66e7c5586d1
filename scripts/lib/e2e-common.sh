# Shared steps of the end-to-end runs of the real client under a virtual
# display: a work folder cleaned up on exit, the local service on free ports,
# Xvfb, the client, and the sign-in of the guest-level "visitor" whom the
# lobby takes into room 2001 by itself. Sourced by the runs; it expects
# `out` (the build's program folder), `src` (the source tree) and `shots`.

# A run calls python3 hundreds of times (its waits read the client's
# snapshot and pages through small scripts that need only the standard
# library). A version manager's shim found first on the PATH costs over a
# second of processor time a call, which on a two-core machine doubled a
# run's length: Debian's own interpreter is taken when it is there.
if [ -x /usr/bin/python3 ] && [ "$(command -v python3)" != /usr/bin/python3 ]; then
  PATH=/usr/bin:$PATH
  export PATH
fi

# Exit 77 (skipped) unless every tool named is there.
e2e_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
  done
}

# Every wait of a run is a limit, not a pause: it returns as soon as its event
# came. The limits are set for a quiet machine and multiplied by
# $MORVIA_E2E_SLOW, which CTest gives every run of the real program (3, or 8
# in a sanitizer build: see morvia_scale_e2e_tests in
# cmake/MorviaHelpers.cmake), so that a machine at twice its cores' load
# only makes a run longer; by hand it is 3 unless set.
e2e_slow=${MORVIA_E2E_SLOW:-3}
e2e_step_name="the start"

# Names the step the run now waits for, with the run's time so far: a failed
# or timed-out run says where it stood.
e2e_step() {
  e2e_step_name=$1
  # The clock's seconds too, to read a step beside the logs' times.
  echo "[${SECONDS} s, $(date +%T.%3N)] $1"
}

# Makes $work (a temporary folder, kept when KEEP_WORK is set) and ends every
# process listed in $pids on exit. In a sanitizer build (scripts/sanitize
# exports its options, which the client and the service inherit) a report in
# any log of the run fails it, also one that came after the run's last check
# or one that stopped the client before a step could tell (a skip included).
e2e_workdir() {
  work=$(mktemp -d "/tmp/morvia-$1-XXXXXX")
  pids=()
  trap e2e_cleanup EXIT
  e2e_session_bus
}

# Runs the script in a session of its own: called first thing with the
# script's arguments, it starts the script again under `setsid --wait` unless
# it leads its session already. On exit every process still in the session
# is then ended too, after those listed in $pids: whatever a program started
# by the run started in turn (an installed launcher's service, a client's web
# engine), unless it left the session itself.
e2e_own_session() {
  local stat fields
  read -r stat </proc/$$/stat
  fields=(${stat##*) })
  [ "${fields[3]}" = $$ ] || exec setsid --wait "$BASH" "$0" "$@"
  e2e_session=$$
}

# The processes of the run's session but the script itself (its subshells
# included), in e2e_rest; those already ended and waiting to be reaped are
# left out. No subshell is made here: it would be in the session too.
e2e_session_rest() {
  local entry p stat fields
  e2e_rest=()
  for entry in /proc/[0-9]*; do
    p=${entry#/proc/}
    [ "$p" != $$ ] && [ "$p" != "$BASHPID" ] || continue
    read -r stat 2>/dev/null <"$entry/stat" || continue
    fields=(${stat##*) })
    [ "${fields[3]}" = "$e2e_session" ] && [ "${fields[0]}" != Z ] && e2e_rest+=("$p")
  done
  return 0
}

# Ends what is left of the run's session once the processes in $pids were
# asked to end: what is still there after 5 s is asked too, and killed after
# 5 s more.
e2e_end_session() {
  local i signal
  for signal in TERM KILL; do
    for ((i = 0; i < 50; i++)); do
      e2e_session_rest
      [ ${#e2e_rest[@]} -eq 0 ] && return 0
      sleep 0.1
    done
    echo "$signal to what the run's programs left in its session: ${e2e_rest[*]}"
    kill -s "$signal" "${e2e_rest[@]}" 2>/dev/null || true
  done
}

# A session bus of the run's own, as a desktop has one (the client looks for
# the notification area over it). Without one, every Qt program that asks
# for it forks an autolaunch helper; a program under the thread sanitizer
# can hang in that child before it runs the helper.
e2e_session_bus() {
  command -v dbus-daemon >/dev/null || return 0
  dbus-daemon --session --nofork --print-address=1 >"$work/bus-address" 2>"$work/bus.err" &
  pids+=($!)
  poll 5 test -s "$work/bus-address" || return 0
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}
e2e_cleanup() {
  local status=${e2e_exit_status:-$?} p log reported=""
  if [ "$status" != 0 ] && [ "$status" != 77 ]; then
    echo "failed at step: $e2e_step_name"
  fi
  echo "the run took ${SECONDS} s (its waits' limits times $e2e_slow)"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -z "${e2e_session:-}" ] || e2e_end_session
  wait 2>/dev/null || true
  for log in "$work"/*.log; do
    [ -f "$log" ] || continue
    if grep -qE '^(WARNING|ERROR): [A-Za-z]+Sanitizer|: runtime error: ' "$log"; then
      echo "sanitizer report in $(basename "$log"):"
      sed -nE '/^(WARNING|ERROR): [A-Za-z]+Sanitizer|: runtime error: /,$p' "$log" | head -200
      reported=1
    fi
  done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
  if [ -n "$reported" ]; then exit 1; fi
}

# Clicks the hall's link of room <room> (through the client's inspector
# port <inspector>) and waits for the service to log the entry of user <id>
# (<name> in the steps), the room's guide to close and the room's panes to
# show the login's tip. False, saying which did not come, otherwise.
e2e_enter_room_from_hall() {
  local inspector=$1 room=$2 id=$3 name=$4
  e2e_step "the hall's link of room $room"
  poll 30 python3 "$src/scripts/reach/page_click.py" "$inspector" lobby.html "roomid=$room&" ||
    { echo "the hall's home page has no link of room $room"; return 1; }
  e2e_step "$name's entry into room $room"
  poll 30 grep -q "user $id entered room $room" "$work/service.log" ||
    { echo "$name did not enter room $room"; return 1; }
  e2e_wait_room_guide_closed
  e2e_wait_panes "登录房间成功" || { echo "the room's panes never showed the login's system tip"; return 1; }
}

# Polls a command every 0.2 s until it succeeds; false after <seconds> (a
# quiet machine's figure, times $e2e_slow) of the clock, however long each
# try itself takes on a busy machine.
poll() {
  local limit=$(($1 * e2e_slow)) until=$((SECONDS + $1 * e2e_slow))
  shift
  while true; do
    "$@" && return 0
    if [ "$SECONDS" -ge "$until" ]; then
      # Said, so that a wait that runs out where the run goes on anyway
      # can be told from one that ended with its event.
      echo "[${SECONDS} s] (the wait for '$*' ran out after ${limit} s)"
      return 1
    fi
    sleep 0.2
  done
}

# Whether the window has painted: its area on the screen holds more than a
# few colours (a window not yet painted is one flat colour).
e2e_painted() {
  local WINDOW X Y WIDTH HEIGHT SCREEN colours
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  colours=$(timeout 10 import -display "$display" -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
    -format %k info: 2>/dev/null || echo 0)
  [ "${colours:-0}" -gt 8 ]
}

# Waits until the window's picture holds still, for a review picture of a
# page the web engine loads: two grabs half a second apart differ in at most
# one pixel in 500 (a text caret's blink or a small animated picture is
# still; a page still loading or laying out is not): at most 10 s on a quiet
# machine; the picture is taken either way. With an area given (<x> <y>
# <width> <height> from the window's corner) only that part must hold still.
e2e_settled() {
  local WINDOW X Y WIDTH HEIGHT SCREEN until changed="" last="$work/settled-last.rgb" now="$work/settled-now.rgb"
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  if [ $# -ge 5 ]; then X=$((X + $2)) Y=$((Y + $3)) WIDTH=$4 HEIGHT=$5; fi
  e2e_step "a still picture of window $1${5:+ (${4}x${5} from ($2, $3))}"
  rm -f "$last"
  until=$((SECONDS + 10 * e2e_slow))
  while [ "$SECONDS" -lt "$until" ]; do
    timeout 10 import -display "$display" -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
      -depth 8 "rgb:$now" 2>/dev/null || true
    if [ -s "$last" ] && [ -s "$now" ]; then
      # Bytes that differ, three to a pixel.
      changed=$(cmp -l "$last" "$now" 2>/dev/null | wc -l)
      [ "$changed" -le $((WIDTH * HEIGHT * 3 / 500)) ] && return 0
    fi
    mv -f "$now" "$last" 2>/dev/null || true
    sleep 0.5
  done
  echo "window $1 did not hold still (${changed:-no} bytes changed between the last two grabs)"
  return 1
}

# Clicks the hall's downloadable game node (棋牌游戏, kind 3: the sixth
# top-level row of the shipped hall's tree) in the main window <main> until
# its setup dialog ("kvgame") shows; sets $setup. False when it never does.
e2e_open_game_setup() {
  local main=$1
  setup=""
  e2e_step "the game's setup dialog from its node"
  game_setup_shown() {
    setup=$(xdotool search --onlyvisible --name "^kvgame$" 2>/dev/null | head -1 || true)
    [ -n "$setup" ]
  }
  for _ in 1 2 3; do
    xdotool mousemove --window "$main" 62 362 click 1
    poll 10 game_setup_shown && return 0
  done
  return 1
}

# The setup dialog's button 立即安装 (94 x 30 at (166, height - 45)); the
# progress bar takes its place, 300 x 16 at (62, height - 45), and fills
# while the package comes.
e2e_click_game_install() { xdotool mousemove --window "$setup" 213 221 click 1; }
# Clicks 立即安装 and waits until its progress bar shows; false when not.
e2e_game_download_shown() {
  e2e_until_changed 10 "$setup" 62 206 300 16 "the progress bar in place of 立即安装" e2e_click_game_install
}

# Waits until the window has painted: a dialog takes its first input only
# then. Ends the run when it never does.
e2e_wait_painted() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  e2e_step "$2 painted"
  poll 20 e2e_painted "$1" && return 0
  # What the run saw instead: the window's place and the colours there.
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  echo "$2 never painted (window $1 at ${X:-?},${Y:-?} size ${WIDTH:-?}x${HEIGHT:-?}," \
    "$(timeout 20 import -display "$display" -window root -crop "${WIDTH:-1}x${HEIGHT:-1}+${X:-0}+${Y:-0}" +repage \
      -format %k info: 2>/dev/null || echo "no") colours there)"
  exit 1
}

# The shipped seed with the guest-level account "visitor" (demo1009) and the
# site value "autorooms" naming room 2001, into $work/seed.json.
e2e_visitor_seed() {
  sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10009, "account": "visitor", "password_md5": "'"$(printf demo1009 | md5sum | cut -c1-32)"'", "nickname": "访客", "level": 0},|' \
      -e 's|"autorooms": ""|"autorooms": "2001"|' \
      "$src/service/data/seed.json" >"$work/seed.json"
}

# The seed's visitor (e2e_visitor_seed) made a registered member (level
# 100), for runs that are not about a guest: the lobby then takes him into
# no room by itself (e2e_enter_room_from_hall does), and does not ask him to
# register three minutes after the sign-in, a page that comes over whatever
# a slow client (a sanitizer build's) is still doing by then and takes the
# keyboard.
e2e_visitor_member_seed() {
  sed -i 's|"nickname": "访客", "level": 0}|"nickname": "访客", "level": 100}|' "$work/seed.json"
  grep -q '"访客", "level": 100}' "$work/seed.json" || { echo "the seed changed: the visitor is not made a member"; exit 1; }
}

# A TCP port on 127.0.0.1 that is free at this moment (for a program the
# run starts, such as the web engine's inspector). It is drawn below the
# system's ephemeral range: a port the kernel handed out and this run let go
# is soon the source port of somebody's outgoing connection (the service
# tests beside it make thousands), and the program then cannot bind it.
e2e_free_port() {
  python3 -c '
import random, socket
low = 32768
try:
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
except (OSError, ValueError, IndexError):
    pass
top = max(low - 1, 12000)
for _ in range(200):
    port = random.randint(10000, top)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
else:
    s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])
'
}

# Starts the local service on free ports with the seed given and any further
# configuration lines; sets $site_query and $login_port. The shipped settings
# are read as they are (their paths are taken from service/data/); the run's
# own are set over them.
e2e_start_service() {
  local seed=$1
  shift
  local line settings=(
    --set "database = $work/state.db" --set "seed = $seed"
    --set "download_root = $out/../update-packages/good/download"
    --set "site_query_port = 0" --set "login_port = 0" --set "room_port_base = 0" --set "http_port = 0"
    --set "media_port = 0" --set "web_domain ="
  )
  for line in "$@"; do settings+=(--set "$line"); done
  "$out/local-service" --config "$src/service/data/local.conf" "${settings[@]}" --ports-file "$work/ports" \
    >"$work/service.log" 2>&1 &
  pids+=($!)
  e2e_step "the local service's ports"
  poll 20 test -f "$work/ports" || { echo "the local service did not start"; cat "$work/service.log"; exit 1; }
  site_query=$(sed -n 's/^site_query=//p' "$work/ports")
  login_port=$(sed -n 's/^login=//p' "$work/ports")
}

# Starts a private silent sound server (a null sink "e2e_sink" and a null
# source "e2e_source", the defaults) so that the client never touches the
# machine's own; sets pulse_env to the client's environment for it, empty
# when pulseaudio is missing or did not come up.
e2e_start_pulse() {
  pulse_env=()
  command -v pulseaudio >/dev/null 2>&1 || return 0
  mkdir -p "$work/pulse"
  {
    echo "load-module module-null-sink sink_name=e2e_sink"
    echo "load-module module-null-source source_name=e2e_source"
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native"
    echo "set-default-sink e2e_sink"
    echo "set-default-source e2e_source"
  } >"$work/pulse/test.pa"
  HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" XDG_CONFIG_HOME="$work/pulse" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target=stderr --log-level=error --system=no --file="$work/pulse/test.pa" 2>"$work/pulse.log" &
  pids+=($!)
  e2e_step "the private sound server"
  if poll 10 test -S "$work/pulse/native"; then pulse_env=(PULSE_SERVER="unix:$work/pulse/native"); fi
  return 0
}

# Starts Xvfb and exports DISPLAY. The server chooses a free display itself
# (-displayfd) and writes its number once it accepts connections, so no
# other program can take the number between its choice and the start (a
# number chosen here as free was once taken by another suite's server before
# ours came up). The display counts as ours once it answers. -noreset: the
# server would start over when its last program leaves (a client that ends
# or crashes while nothing else is connected), and a program connecting
# meanwhile (the crash reporter the crashed client starts) is turned away.
e2e_start_xvfb() {
  local try xvfb number file
  e2e_step "a virtual display"
  for try in 1 2 3; do
    file="$work/xvfb-display.$try"
    : >"$file"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$file" >"$work/xvfb.$try.log" 2>&1 &
    xvfb=$!
    local until=$((SECONDS + 10 * e2e_slow))
    while [ "$SECONDS" -lt "$until" ]; do
      kill -0 "$xvfb" 2>/dev/null || break
      # The number is whole once its line has ended.
      if read -r number <"$file" && [[ "$number" =~ ^[0-9]+$ ]]; then
        export DISPLAY=":$number"
        if xdotool getdisplaygeometry >/dev/null 2>&1; then
          pids+=($xvfb)
          xvfb_pid=$xvfb
          display=$DISPLAY
          return 0
        fi
      fi
      sleep 0.2
    done
    echo "Xvfb did not come up (try $try): $(tail -3 "$work/xvfb.$try.log" 2>/dev/null | tr '\n' ' ')"
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  # Xvfb is there (e2e_require) but gave no display: a failure, not a skip.
  echo "Xvfb did not start"
  exit 1
}

# Starts a window manager (openbox) on the run's display, as a user's
# desktop has one: it decides the stacking and the activation of the
# windows, which the client must then follow. Waits until the manager has
# announced itself on the root window. Skips the run (77) without openbox.
# A virtual display can go away under a run on a loaded machine (the
# client's start meets the same): then another display, and the manager
# again, once. E2E_OPENBOX_ARGS adds to its command line (--debug-focus
# writes its focus decisions to the run's openbox.log, kept with KEEP_WORK).
e2e_start_wm() {
  e2e_require openbox xprop
  local try
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  for try in 1 2; do
    e2e_step "the window manager"
    openbox --sm-disable ${E2E_OPENBOX_ARGS:-} >"$work/openbox.log" 2>&1 &
    pids+=($!)
    poll 10 wm_running && return 0
    echo "openbox did not take $DISPLAY: $(tail -3 "$work/openbox.log" 2>/dev/null | tr '\n' ' ')"
    [ "$try" = 1 ] && e2e_start_xvfb
  done
  return 1
}

# Clicks the minimise button of the main frame <main>: the third of its
# caption's 30 x 30 buttons from the frame's right edge less 5.
e2e_click_minimise() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH - 80)) 17 click 1
}

# Starts the client against the service, with any further environment
# assignments given; sets $client.
e2e_start_client() {
  mkdir -p "$work/home" "$shots"
  # Its own runtime folder too: the single-instance lock lives there, and a
  # client of another run must not make this one a second instance.
  mkdir -p "$work/run"
  local attempt
  e2e_step "the client's first window"
  for attempt in 1 2; do
    env MORVIA_HOME="$work/home" MORVIA_RUNTIME_DIR="$work/run" MORVIA_SITE_QUERY="127.0.0.1:$site_query" \
      QT_QPA_PLATFORM=xcb "$@" \
      "$out/morvia" >"$work/morvia.log" 2>&1 &
    client=$!
    pids+=($client)
    # A virtual display that went away under the run (seen on loaded
    # machines): a new one, and the client once more. The client has
    # reached its display once it shows a window.
    client_settled() {
      grep -q "could not connect to display" "$work/morvia.log" 2>/dev/null ||
        [ -n "$(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true)" ] ||
        ! kill -0 "$client" 2>/dev/null
    }
    poll 20 client_settled || true
    grep -q "could not connect to display" "$work/morvia.log" 2>/dev/null || return 0
    echo "the client could not reach display $DISPLAY (its server $(kill -0 "${xvfb_pid:-0}" 2>/dev/null &&
      echo "still runs" || echo "has ended")); starting another"
    wait "$client" 2>/dev/null || true
    e2e_start_xvfb
  done
}

# Starts a second client against the same service, with its own home
# (<work>/home-b) and runtime folders, the inspector port given and any
# further environment assignments; sets $client_b and waits until its login
# dialog has painted (a window of that name that went away before its first
# paint is not taken), setting $dialog. False when no dialog came.
e2e_start_second_client() {
  local port=$1
  shift
  mkdir -p "$work/home-b" "$work/run-b"
  env MORVIA_HOME="$work/home-b" MORVIA_RUNTIME_DIR="$work/run-b" MORVIA_SITE_QUERY="127.0.0.1:$site_query" \
    QT_QPA_PLATFORM=xcb QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$port" "$@" \
    "$out/morvia" >"$work/morvia-b.log" 2>&1 &
  client_b=$!
  pids+=($client_b)
  login_b() {
    dialog=$(xdotool search --all --onlyvisible --pid "$client_b" --name "^登录" 2>/dev/null | head -1 || true)
    [ -n "$dialog" ] && e2e_painted "$dialog"
  }
  e2e_step "the second client's login dialog"
  poll 40 login_b
}

# The biggest visible window of the client: the main frame (its window may
# be made anew when the hall's web view first comes up).
e2e_main_window() {
  local best=0 found="" w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    if [ -n "${WIDTH:-}" ] && [ $((WIDTH * HEIGHT)) -gt "$best" ]; then best=$((WIDTH * HEIGHT)); found=$w; fi
  done
  echo "$found"
}

# Types "visitor" and its password into the login dialog and waits until the
# room server logs the visitor's entry into room 2001. On failure keeps the
# screen as <picture> and ends the run.
e2e_visitor_enters_room() {
  local picture=$1
  local dialog
  e2e_find_login_dialog
  [ -n "$dialog" ] || { echo "the login dialog did not come up"; cat "$work/morvia.log"; exit 1; }
  e2e_type_login visitor demo1009
  e2e_step "the visitor's entry into room 2001"
  poll 30 grep -q "user 10009 entered room 2001" "$work/service.log" && return 0
  import -display "$display" -window root "$picture" || true
  if ! grep -q "user 10009 asks for room" "$work/service.log"; then
    # A lobby whose frame does not take its sign-in hooks never asks for a room.
    echo "the lobby asked for no room after the sign-in"
  else
    echo "the client did not enter room 2001 within $((30 * e2e_slow)) s"
  fi
  tail -50 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}

# Waits (20 s on a quiet machine) for the login dialog and for its first
# paint, after which it takes input; sets $dialog (empty when none came).
e2e_find_login_dialog() {
  dialog=""
  e2e_step "the login dialog"
  login_dialog_up() {
    dialog=$(xdotool search --onlyvisible --name "^登录" 2>/dev/null | head -1 || true)
    [ -n "$dialog" ]
  }
  poll 20 login_dialog_up || return 0
  e2e_step "the login dialog's first paint"
  poll 20 e2e_painted "$dialog" || true
}

# A member of the seed who has signed in on this machine before (the login
# count in his documents folder, found through the home of the client that
# shows $dialog): the guides of a first sign-in stay away, and the wait for
# the room's guide is not made. Runs that look at those guides set
# e2e_first_sign_in. Sets e2e_guide (empty when no guide is to come).
e2e_returning_member() {
  local account=$1 pid home id="" seed
  e2e_guide=1
  [ -z "${e2e_first_sign_in:-}" ] || return 0
  pid=$(xdotool getwindowpid "$dialog" 2>/dev/null) || return 0
  home=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^MORVIA_HOME=//p')
  [ -n "$home" ] || return 0
  for seed in "$work"/seed*.json "${e2e_a_work:-$work}"/seed*.json "$src/service/data/seed.json"; do
    [ -f "$seed" ] || continue
    id=$(python3 -c 'import json, sys
for a in json.load(open(sys.argv[1])).get("accounts", []):
    if a.get("account") == sys.argv[2]: print(a["id"]); break' "$seed" "$account" 2>/dev/null || true)
    [ -n "$id" ] && break
  done
  [ -n "$id" ] || return 0
  mkdir -p "$home/Documents/morvia/local/$id"
  [ -f "$home/Documents/morvia/local/$id/login.dat" ] || printf '[LOGIN]\nCount=1\n' >"$home/Documents/morvia/local/$id/login.dat"
  e2e_guide=""
}

# Types an account and its password into the login dialog $dialog and
# presses Enter; done once the service has signed a user in or refused the
# account for another reason than its password. Keys a busy machine's dialog
# did not take (the dialog's notice of an empty field, or the service's
# refusal of a password that lost keys, comes up instead) are typed again,
# at most three times.
e2e_type_login() {
  local try signed refused
  e2e_returning_member "$1"
  signed_count() { grep -c "login: user .* signed in" "$work/service.log" 2>/dev/null || true; }
  # An account the seed turns away is refused at its negotiation already.
  refused_count() { grep -cE "(sign-in|negotiation) of \"$1\" refused" "$work/service.log" 2>/dev/null || true; }
  for try in 1 2 3; do
    signed=$(signed_count)
    refused=$(refused_count "$1")
    e2e_step "typing $1 into the login dialog"
    xdotool windowraise "$dialog" 2>/dev/null || true
    xdotool mousemove --window "$dialog" 180 146 click 1
    # Keys sent before the dialog has the keyboard go elsewhere; once it
    # has it they arrive in order (the Tab's move included).
    e2e_step "the keyboard at the login dialog"
    poll 5 e2e_has_keyboard "$dialog" || true
    e2e_step "typing $1 into the login dialog"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 "$1"
    xdotool key Tab
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 "$2"
    xdotool key Return
    e2e_step "the service's answer to $1's sign-in"
    answered() { [ "$(signed_count)" -gt "$signed" ] || [ "$(refused_count "$1")" -gt "$refused" ]; }
    if poll 10 answered "$1"; then
      [ "$(signed_count)" -gt "$signed" ] && return 0
      grep "sign-in of \"$1\" refused" "$work/service.log" | tail -1 | grep -q "wrong password" || return 0
    fi
    # The dialog's notice of what it missed (or of the refusal) closes with
    # its 确定; then the keys are typed again.
    local box
    e2e_step "the login dialog's notice"
    box_shown() { box=$(xdotool search --onlyvisible --name "^(登录)?提示$" 2>/dev/null | head -1 || true); [ -n "$box" ]; }
    poll 5 box_shown || return 0
    echo "the login dialog missed keys; typing again"
    xdotool mousemove --window "$box" 296 134 click 1
    poll 5 eval '! box_shown' || true
  done
}
# A failed step: a picture of the screen as <shots>/<picture>, the message and
# the ends of the client's and the service's logs; the run ends. A step that
# fails before the display is up leaves no picture.
e2e_fail() {
  [ -z "${display:-}" ] || timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true
  echo "$2"; tail -40 "$work/morvia.log" 2>/dev/null || true; tail -20 "$work/service.log"
  exit 1
}

# The client's visible windows, one id a line, sorted: what was up before a
# click, for e2e_wait_new_window. Only windows of their own: a control with
# a native window of its own (a web page's surface) lies inside one of the
# client's windows, and comes and goes with what covers it.
e2e_client_windows() {
  local w parent ours
  ours=$(xdotool search --pid "$client" 2>/dev/null || true)
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    parent=$(xwininfo -id "$w" -tree 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-fA-F]*\).*/\1/p')
    [ -n "$parent" ] && grep -qx "$((parent))" <<<"$ours" && continue
    echo "$w"
  done | sort
}

# The kinds a window says it is to the window manager, space-separated
# (POPUP_MENU, TOOLTIP, DIALOG, UTILITY, NORMAL...): a menu is known as a
# menu, and a tip as a tip, wherever and whenever they come.
e2e_window_kinds() {
  xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -oE '(^|[ ,=])_NET_WM_WINDOW_TYPE_[A-Z_]+' |
    sed 's/.*_NET_WM_WINDOW_TYPE_//' | tr '\n' ' '
}

# Whether <window> is of <kind>: "menu" (a pop-up menu), "window" (neither
# a menu nor a tip: a dialog or a panel, where a menu chosen from opened
# it), "any" (whatever came), or by default anything but a tip (a hover's
# tip is never what a click or a key opened, though it may come first).
e2e_window_is() {
  local kinds
  kinds=" $(e2e_window_kinds "$1")"
  case ${2:-} in
    any) return 0 ;;
    menu) [[ "$kinds" == *" POPUP_MENU "* || "$kinds" == *" DROPDOWN_MENU "* ]] ;;
    window) [[ "$kinds" != *" TOOLTIP "* && "$kinds" != *" POPUP_MENU "* && "$kinds" != *" DROPDOWN_MENU "* ]] ;;
    *) [[ "$kinds" != *" TOOLTIP "* ]] ;;
  esac
}

# Waits (<seconds> on a quiet machine) until a visible window of the client
# that is not among <before> (e2e_client_windows before the click) and is of
# <kind> (e2e_window_is: "menu" for a menu, "window" for a dialog or panel;
# by default anything but a tip)
# has come up and painted: the menu, panel or dialog the click opened. Sets
# $popup; false when none came.
e2e_wait_new_window() {
  local before=$1 seconds=$2 what=$3 kind=${4:-}
  popup=""
  e2e_step "$what"
  new_window_painted() {
    local w
    for w in $(comm -13 <(echo "$before") <(e2e_client_windows)); do
      e2e_window_is "$w" "$kind" && e2e_painted "$w" && { popup=$w; return 0; }
    done
    return 1
  }
  poll "$seconds" new_window_painted
}

# Whether a visible window's name matches the pattern.
e2e_shown() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ]; }

# The guide a guest's first room shows (a see-through window over the whole
# main frame) steps on by itself and closes: waits until no window of the
# client but the main frame covers the main frame's place, after giving the
# guide 5 s (quiet) to come up. With a picture file given, the screen is
# kept there once the guide has painted.
e2e_wait_room_guide_closed() {
  local main picture=${1:-} guide=""
  main=$(e2e_main_window)
  [ -n "$main" ] || return 0
  covering() {
    local w WIDTH HEIGHT X Y SCREEN WINDOW mw mh mx my n=0
    eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
    mw=${WIDTH:-0} mh=${HEIGHT:-0} mx=${X:-0} my=${Y:-0}
    for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
      [ "$w" = "$main" ] && continue
      eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
      [ "${WIDTH:-0}" = "$mw" ] && [ "${HEIGHT:-0}" = "$mh" ] && [ "${X:-0}" = "$mx" ] && [ "${Y:-0}" = "$my" ] &&
        n=1 guide=$w
    done
    [ "$n" = 1 ]
  }
  uncovered() { ! covering; }
  [ -n "${e2e_guide-1}" ] || return 0
  e2e_step "the room's guide"
  poll 5 covering || return 0
  if [ -n "$picture" ]; then
    e2e_step "the room's guide painted"
    poll 10 e2e_painted "$guide" || true
    timeout 10 import -display "$display" -window root "$picture" || true
  fi
  e2e_step "the room's guide closed"
  poll 30 uncovered || { echo "the room's guide did not close"; exit 1; }
}

# The room panes' pages hold every text given ($inspector: the client's web
# engine inspector port, as e2e_start_client was given it); polls for 45 s.
e2e_wait_panes() {
  local until=$((SECONDS + 45 * e2e_slow))
  while [ "$SECONDS" -lt "$until" ]; do
    python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "$@" || true
  return 1
}

# The client's message box: its visible window of 340 x 150, raised (without
# a window manager nothing keeps it above the main frame); prints its id.
e2e_notice() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    if [ "${WIDTH:-0}" = 340 ] && [ "${HEIGHT:-0}" = 150 ]; then
      xdotool windowraise "$w" 2>/dev/null || true
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Clicks a place of a window, again (at most three times) until the
# condition holds; false when it never does.
e2e_click_until() {
  local window=$1 x=$2 y=$3
  shift 3
  for _ in 1 2 3; do
    xdotool mousemove --window "$window" "$x" "$y" click 1
    poll 5 "$@" && return 0
  done
  return 1
}

# Right-clicks (<x>, <y>) and waits for the menu that opens to paint; sets
# $menu to its window and $menu_x and $menu_y to its top left corner,
# wherever it was placed to stay on the screen (a tall menu opened low is
# pushed up). The menu is the new window that is a menu: a member row's tip
# or a notice sliding in at the screen's corner may come before it. False
# when no menu came, also after a second right-click.
e2e_open_menu() {
  local before WINDOW X Y WIDTH HEIGHT SCREEN
  before=$(e2e_client_windows)
  e2e_step "a menu at ($1, $2)"
  xdotool mousemove "$1" "$2" click 3
  poll 5 e2e_menu_came "$before" || { xdotool mousemove "$1" "$2" click 3; poll 5 e2e_menu_came "$before"; } ||
    return 1
  e2e_wait_painted "$menu" "the menu"
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  menu_x=$X
  menu_y=$Y
}

# Whether a menu of the client that is not among <before> (e2e_client_windows)
# is up; sets $menu to it.
e2e_menu_came() {
  local w
  menu=""
  for w in $(comm -13 <(echo "$1") <(e2e_client_windows)); do
    e2e_window_is "$w" menu && { menu=$w; return 0; }
  done
  return 1
}

# Whether the menu e2e_open_menu opened has gone.
e2e_menu_gone() { [ -z "${menu:-}" ] || ! e2e_client_windows | grep -qx "$menu"; }

# Clicks the entry of the menu e2e_open_menu opened at (<dx>, <dy>) from the
# menu's top left corner. A run that has the reach ledger chooses by command
# instead (e2e_menu_choose), which holds when a menu's rows change.
e2e_menu_click() {
  xdotool mousemove $((menu_x + $1)) $((menu_y + $2))
  sleep 0.3
  xdotool click 1
}

# Clicks the entry of the open menu whose command is <id>, where the program
# said it shows: a menu writes each entry's place on the screen to the reach
# ledger <file> when it opens (lines after line <from>: the menu opened
# after it). False, naming the entry, when the menu has no such entry.
e2e_menu_choose() {
  local at
  at=$(tail -n +$(($2 + 1)) "$1" 2>/dev/null | sed -n "s/^menu-shown $3 \(-\{0,1\}[0-9]* -\{0,1\}[0-9]* [0-9]* [0-9]*\)\$/\1/p" | tail -n 1)
  if [ -z "$at" ]; then
    echo "the menu has no entry $3 to choose"
    return 1
  fi
  read -r left top width height <<<"$at"
  xdotool mousemove $((left + width / 2)) $((top + height / 2)) click 1
}

# Chooses the command <id> from the user menu of the first row of the
# room's member list whose menu offers it and every <also> id (a row of
# another member: his menu has entries one's own row lacks), where the
# reach ledger <reach> says it shows. The list is found on the screen in
# the client's control snapshots (the client runs with MORVIA_WALK_LEDGER=
# <controls>), whatever the layout and wherever the frame is; its rows are
# 20 high. False when no row offers it.
e2e_choose_on_member_rows() {
  local reach=$1 controls=$2 id=$3 x y w row from shown also ok
  shift 3
  read -r x y w _ < <(python3 "$src/scripts/lib/e2e_control.py" "$controls" --rect cls='^CMemberPage$' 2>/dev/null) ||
    return 1
  for row in 0 1 2 3; do
    from=$(wc -l <"$reach" 2>/dev/null || echo 0)
    e2e_open_menu $((x + w / 2)) $((y + 10 + 20 * row)) || continue
    shown=$(tail -n +$((from + 1)) "$reach")
    ok=1
    for also in "$id" "$@"; do grep -q "^menu-shown $also " <<<"$shown" || ok=""; done
    if [ -n "$ok" ]; then
      e2e_menu_choose "$reach" "$from" "$id" && return 0
    fi
    xdotool key Escape
  done
  return 1
}

# The top left corner of <window> on the screen as "x y" ("root": the
# screen itself, for places the runs count from the screen's corner).
e2e_origin() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  if [ "$1" = root ]; then echo "0 0"; return 0; fi
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  echo "$X $Y"
}

# The picture of an area of a window (<x> <y> <width> <height> from its top
# left corner) on the screen, as a checksum: what a step compares before and
# after the keys or the pointer it sends.
e2e_area_sum() {
  local ox oy
  read -r ox oy < <(e2e_origin "$1") || return 1
  timeout 10 import -display "$display" -window root -crop "${4}x${5}+$((ox + $2))+$((oy + $3))" +repage \
    -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32
}

# Dark pixels ("ink") in an area of a window (<window> <x> <y> <width>
# <height>): text typed into a light field adds to them.
e2e_ink() {
  local ox oy
  read -r ox oy < <(e2e_origin "$1") || { echo 0; return 0; }
  timeout 10 import -display "$display" -window root -crop "${4}x${5}+$((ox + $2))+$((oy + $3))" +repage png:- \
    2>/dev/null | convert - -colorspace gray -threshold 50% -negate -format "%[fx:round(mean*w*h)]" info: \
    2>/dev/null || echo 0
}

# One pixel of a window (<window> <x> <y>) as ImageMagick names it
# ("srgb(r,g,b)"), "none" when it cannot be read.
e2e_pixel() {
  local ox oy
  read -r ox oy < <(e2e_origin "$1") || { echo none; return 0; }
  timeout 10 import -display "$display" -window root -crop "1x1+$((ox + $2))+$((oy + $3))" +repage \
    -format "%[pixel:p{0,0}]" info: 2>/dev/null || echo none
}

# Runs a command (a click, keys, a pointer move) and waits (<seconds> on a
# quiet machine) until an area of a window no longer shows what it showed
# before: the hover face, the tip, the opened row or the text the command
# brought. Usage: e2e_until_changed <seconds> <window> <x> <y> <width>
# <height> <what> <command...>. False when the area never changed.
e2e_until_changed() {
  local seconds=$1 window=$2 ax=$3 ay=$4 aw=$5 ah=$6 what=$7 before
  shift 7
  before=$(e2e_area_sum "$window" "$ax" "$ay" "$aw" "$ah" || true)
  "$@"
  e2e_step "$what"
  area_changed() { [ "$(e2e_area_sum "$window" "$ax" "$ay" "$aw" "$ah" || true)" != "$before" ]; }
  poll "$seconds" area_changed
}

# Clicks the text field of <window> whose inside (within its frame, which
# the focus may darken) is <x> <y> <width> <height> and types <text> into it
# (at least a few characters); done once the field shows the text (or its
# password dots: more ink than before by more than a caret, which is as
# high as the inside), else the click and the keys once more, three times
# at most (the field emptied first). Keys are sent in order, so once the
# field shows the first of them the others follow it there. False when the
# text never shows.
e2e_type_into() {
  local window=$1 fx=$2 fy=$3 fw=$4 fh=$5 text=$6 before try
  e2e_step "\"$text\" shown in the field at ($fx, $fy) of window $window"
  before=$(e2e_ink "$window" "$fx" "$fy" "$fw" "$fh")
  text_shown() { [ "$(e2e_ink "$window" "$fx" "$fy" "$fw" "$fh")" -gt $((before + 2 * fh)) ]; }
  for try in 1 2 3; do
    xdotool mousemove --window "$window" $((fx + fw / 2)) $((fy + fh / 2)) click 1
    # What a try before left in the field (the keys it did show) goes first.
    [ "$try" = 1 ] || xdotool key ctrl+a BackSpace
    xdotool type --delay 30 "$text"
    poll 5 text_shown && return 0
    echo "the field at ($fx, $fy) does not show \"$text\"; typing again"
  done
  return 1
}

# Whether <window> has the keyboard (the X input focus).
e2e_has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ]; }

# The room tree of the main frame <main>: selects the first room of the
# category on row <category_y> (a click on the category, which also opens
# or closes it; Right opens it when the click closed it; Down goes to its
# first room on row <room_y>), each key once the tree shows what the one
# before it did. False when the room's row is not shown selected.
e2e_tree_first_room() {
  local main=$1 category_y=$2 room_y=$3 selected="srgb(73,181,254)"
  row_selected() { [ "$(e2e_pixel "$main" 120 "$1")" = "$selected" ]; }
  # A room's row is white where a category's row is grey.
  room_row_shown() {
    case "$(e2e_pixel "$main" 120 "$room_y")" in "gray(255)" | "srgb(255,255,255)" | white) return 0 ;; esac
    return 1
  }
  e2e_step "the category on row $category_y selected"
  xdotool mousemove --window "$main" 62 "$category_y" click 1
  poll 5 row_selected "$category_y" || return 1
  # The keys go to the window that has the keyboard (a main frame just shown
  # may not have it yet).
  e2e_step "the keyboard at the main frame"
  poll 5 e2e_has_keyboard "$main" || return 1
  if ! room_row_shown; then
    e2e_step "the category on row $category_y opened by Right"
    xdotool key Right
    poll 5 room_row_shown || return 1
  fi
  e2e_step "the first room on row $room_y selected"
  xdotool key Down
  poll 5 row_selected "$room_y"
}

# A field of a web page the client shows ($inspector: the client's web
# engine inspector port): waits until the page has loaded and holds the
# field, clicks it at (<x>, <y>) of <window>, waits until the page has given
# it the focus, types <text> (without quotes) and waits until the field
# holds it. A click or keys that went astray are said at once (with what the
# page has instead) and tried again, five times at most; each wait's limit
# is scaled as every wait of the runs is. Usage: e2e_type_into_page <page
# part of the address> <window> <x> <y> <field id> <text>. False when it
# never held.
e2e_type_into_page() {
  local page=$1 window=$2 x=$3 y=$4 id=$5 text=$6 try
  page_says() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "$page" "$1" >/dev/null 2>&1; }
  page_answer() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "$page" "$1" 2>/dev/null || true; }
  field_there() { page_says "document.readyState === 'complete' && !!document.getElementById('$id')"; }
  field_focused() { page_says "document.activeElement && document.activeElement.id === '$id'"; }
  field_holds() { page_says "document.getElementById('$id').value === '$text'"; }
  e2e_step "the page's field $id loaded"
  poll 20 field_there || { echo "the page $page never held a field $id"; return 1; }
  for try in 1 2 3 4 5; do
    e2e_step "the page's field $id focused (try $try)"
    xdotool windowraise "$window" 2>/dev/null || true
    xdotool mousemove --window "$window" "$x" "$y" click 1
    if ! poll 5 field_focused; then
      echo "the click at ($x, $y) did not focus the field $id: the page's focus is on" \
        "$(page_answer "(document.activeElement ? document.activeElement.tagName + '#' + document.activeElement.id : 'nothing') + (document.hasFocus() ? '' : ', the page without focus')")"
      continue
    fi
    e2e_step "\"$text\" in the page's field $id"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 "$text"
    poll 5 field_holds && return 0
    echo "the page's field $id holds \"$(page_answer "document.getElementById('$id').value")\", not \"$text\"; typing again"
  done
  return 1
}

# e2e_until_changed over the whole of <window>: a page of a dialog switched,
# a switch turned. Usage: e2e_until_window_changed <seconds> <window> <what>
# <command...>.
e2e_until_window_changed() {
  local seconds=$1 window=$2 what=$3 WINDOW X Y WIDTH HEIGHT SCREEN
  shift 3
  eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  e2e_until_changed "$seconds" "$window" 0 0 "$WIDTH" "$HEIGHT" "$what" "$@"
}

# The test pattern on the client's screen, as the picture reader of the
# media tests (<helper>: test_room_media) finds it: prints "<counter> <x>
# <y> <width> <height>"; false when it is not there. The screen is kept in
# $work/screen.png and the reader's words in $work/look.log.
e2e_pattern_on_screen() {
  import -display "$display" -window root "$work/screen.png" 2>/dev/null || return 1
  MORVIA_E2E_PICTURE="$work/screen.png" "$1" --gtest_filter='RoomMediaE2E.ThePictureShowsTheTestPattern' \
    >"$work/look.log" 2>&1 || return 1
  sed -n 's/^pattern counter=\([0-9]*\) at \([0-9]*\),\([0-9]*\) size \([0-9]*\)x\([0-9]*\).*/\1 \2 \3 \4 \5/p' \
    "$work/look.log"
}

# Whether the test pattern is gone from the client's screen (<helper> as
# above).
e2e_pattern_gone() {
  import -display "$display" -window root "$work/screen.png" 2>/dev/null &&
    MORVIA_E2E_ABSENT=1 MORVIA_E2E_PICTURE="$work/screen.png" "$1" \
      --gtest_filter='RoomMediaE2E.ThePictureShowsTheTestPattern' >/dev/null 2>&1
}

# Whether a window of the client wider than 300 pixels (a dialog, not a tip
# or a menu) has come up that is not among <before> (e2e_client_windows
# before the click); sets $new to it.
e2e_large_window_came() {
  local w width
  for w in $(comm -13 <(echo "$1") <(e2e_client_windows)); do
    width=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ "${width:-0}" -gt 300 ] && { new=$w; return 0; }
  done
  return 1
}

# Clicks the login dialog's 用户注册 ($dialog) until the registration page
# ("注册") shows and waits for its first paint; sets $reg. False when no
# page came.
e2e_open_registration() {
  reg=""
  e2e_step "the registration page"
  reg_shown() { e2e_shown "^注册$"; }
  for _ in 1 2 3; do
    xdotool mousemove --window "$dialog" 300 147 click 1
    poll 5 reg_shown && break
  done
  reg_shown || return 1
  reg=$(xdotool search --onlyvisible --name "^注册$" | head -1)
  e2e_wait_painted "$reg" "the registration page"
}

# Waits for the crash reporter's window ("崩溃报告") after the client died,
# sets $reporter_window and $reporter (its process, ended with the run) and
# keeps the window's still picture as <picture>. False when it never came.
e2e_crash_reporter_shown() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  e2e_step "the crash reporter's window"
  reporter_window=""
  reporter_up() {
    reporter_window=$(xdotool search --onlyvisible --name "^崩溃报告$" 2>/dev/null | head -1 || true)
    [ -n "$reporter_window" ]
  }
  poll 20 reporter_up || return 1
  reporter=$(xdotool getwindowpid "$reporter_window")
  pids+=("$reporter")
  e2e_settled "$reporter_window" || true
  eval "$(xdotool getwindowgeometry --shell "$reporter_window")"
  import -display "$display" -window root "$work/root.png"
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

# Presses the crash reporter's default button, 发送报告 (Enter), once its
# window has the keyboard; false when it never takes it.
e2e_crash_reporter_send() {
  xdotool windowactivate --sync "$reporter_window" 2>/dev/null || xdotool windowfocus "$reporter_window"
  e2e_step "the keyboard at the crash reporter"
  poll 5 e2e_has_keyboard "$reporter_window" || return 1
  xdotool key Return
}

# Another program's text window on the run's display, as the user's own
# ("witness", <out>/foreground_probe's other part): what its box holds is in
# $work/witness.text. Sets $witness; ends the run when it never shows.
e2e_start_witness() {
  e2e_step "another program's text window"
  QT_QPA_PLATFORM=xcb "$out/foreground_probe" witness "$work/witness.text" >"$work/witness.log" 2>&1 &
  witness_pid=$!
  pids+=($witness_pid)
  witness=""
  witness_up() { witness=$(xdotool search --onlyvisible --name "^witness$" 2>/dev/null | head -1 || true); [ -n "$witness" ]; }
  poll 20 witness_up || { echo "the witness window was not shown"; exit 1; }
  e2e_wait_painted "$witness" "the witness"
}

# Whether the witness's box holds <text>.
e2e_witness_holds() { [ "$(cat "$work/witness.text" 2>/dev/null || true)" = "$1" ]; }

# The user goes to the witness (a window manager's activation, else the
# input focus set) and empties its box; false when it does not take the
# keyboard.
e2e_to_witness() {
  e2e_step "the keyboard at the witness"
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    xdotool windowactivate --sync "$witness" 2>/dev/null || true
  else
    xdotool windowfocus --sync "$witness" 2>/dev/null || true
  fi
  poll 10 e2e_has_keyboard "$witness" || return 1
  xdotool key ctrl+a BackSpace
  poll 5 e2e_witness_holds ""
}

# Types "hello world" while a window <what> of the client (<window>) is up
# and the user is at the witness: every key must land in the witness, which
# keeps the keyboard. False, saying where they went, otherwise.
e2e_keys_stay_in_witness() {
  local window=$1 what=$2
  e2e_wait_painted "$window" "$what"
  e2e_step "\"hello world\" typed in the witness while $what is up"
  xdotool type --delay 30 "hello world"
  if ! poll 10 e2e_witness_holds "hello world"; then
    echo "the witness holds \"$(cat "$work/witness.text" 2>/dev/null)\", not \"hello world\", after $what came" \
      "(the keyboard is at $(xdotool getwindowfocus 2>/dev/null || echo nothing))"
    return 1
  fi
  e2e_has_keyboard "$witness" || { echo "$what took the keyboard from the witness"; return 1; }
}

# Ends the witness (its window covers part of the client's).
e2e_end_witness() {
  kill "$witness_pid" 2>/dev/null || true
  witness_gone() { ! xdotool search --onlyvisible --name "^witness$" >/dev/null 2>&1; }
  poll 10 witness_gone || true
}
