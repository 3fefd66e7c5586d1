# Shared steps of the end-to-end runs of the real client under a virtual
# display: a work folder cleaned up on exit, the local service on free ports,
# Xvfb, the client, and the sign-in of the guest-level "visitor" whom the
# lobby takes into room 2001 by itself. Sourced by the runs; it expects
# `out` (the build's program folder), `src` (the source tree) and `shots`.

# Exit 77 (skipped) unless every tool named is there.
e2e_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
  done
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
}
e2e_cleanup() {
  local p log reported=""
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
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

# Polls a command every 0.2 s until it succeeds; false after <seconds>.
poll() {
  local seconds=$1
  shift
  local tries=$((seconds * 5))
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The shipped seed with the guest-level account "visitor" (demo1009) and the
# site value "autorooms" naming room 2001, into $work/seed.json.
e2e_visitor_seed() {
  sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10009, "account": "visitor", "password_md5": "'"$(printf demo1009 | md5sum | cut -c1-32)"'", "nickname": "访客", "level": 0},|' \
      -e 's|"autorooms": ""|"autorooms": "2001"|' \
      "$src/service/data/seed.json" >"$work/seed.json"
}

# Starts the local service on free ports with the seed given and any further
# configuration lines; sets $site_query and $login_port.
e2e_start_service() {
  local seed=$1
  shift
  sed -e "s|^database *=.*|database = $work/state.db|" \
      -e "s|^seed *=.*|seed = $seed|" \
      -e "s|^web_root *=.*|web_root = $src/service/data/web|" \
      -e "s|^gift_catalog *=.*|gift_catalog = $src/orvexa/gifts/data/gift.xml|" \
      -e "s|^site_query_port *=.*|site_query_port = 0|" \
      -e "s|^login_port *=.*|login_port = 0|" \
      -e "s|^room_port_base *=.*|room_port_base = 0|" \
      -e "s|^http_port *=.*|http_port = 0|" \
      -e "s|^media_port *=.*|media_port = 0|" \
      -e "s|^web_domain *=.*||" \
      -e "/^simulated_members/d" \
      "$src/service/data/local.conf" >"$work/local.conf"
  local line
  for line in "$@"; do echo "$line" >>"$work/local.conf"; done
  "$out/local-service" --config "$work/local.conf" --ports-file "$work/ports" >"$work/service.log" 2>&1 &
  pids+=($!)
  poll 20 test -f "$work/ports" || { echo "the local service did not start"; cat "$work/service.log"; exit 1; }
  site_query=$(sed -n 's/^site_query=//p' "$work/ports")
  login_port=$(sed -n 's/^login=//p' "$work/ports")
}

# Starts Xvfb on a free display and exports DISPLAY. A server started on a
# display another server holds exits at once (its lock file is taken), so
# the display counts as ours only once its lock file names our server and
# the server answers; otherwise the next display is tried.
e2e_start_xvfb() {
  local number=$((200 + RANDOM % 600)) try xvfb
  for try in $(seq 1 20); do
    number=$((number + 1))
    Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$number"
    local wait
    for wait in $(seq 1 50); do
      kill -0 "$xvfb" 2>/dev/null || break  # the display was taken
      if [ "$(tr -d ' \n' <"/tmp/.X$number-lock" 2>/dev/null)" = "$xvfb" ] &&
        xdotool getdisplaygeometry >/dev/null 2>&1; then
        pids+=($xvfb)
        display=$DISPLAY
        return 0
      fi
      sleep 0.2
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  echo "Xvfb did not start: skipped"
  exit 77
}

# Starts the client against the service, with any further environment
# assignments given; sets $client.
e2e_start_client() {
  mkdir -p "$work/home" "$shots"
  # Its own runtime folder too: the single-instance lock lives there, and a
  # client of another run must not make this one a second instance.
  mkdir -p "$work/run"
  local attempt
  for attempt in 1 2; do
    env MORVIA_HOME="$work/home" MORVIA_RUNTIME_DIR="$work/run" MORVIA_SITE_QUERY="127.0.0.1:$site_query" \
      QT_QPA_PLATFORM=xcb "$@" \
      "$out/morvia" >"$work/morvia.log" 2>&1 &
    client=$!
    pids+=($client)
    # A virtual display that went away under the run (seen on loaded
    # machines): a new one, and the client once more.
    local wait
    for wait in $(seq 1 10); do
      grep -q "could not connect to display" "$work/morvia.log" 2>/dev/null && break
      sleep 0.2
    done
    grep -q "could not connect to display" "$work/morvia.log" 2>/dev/null || return 0
    echo "the client could not reach display $DISPLAY; starting another"
    wait "$client" 2>/dev/null || true
    e2e_start_xvfb
  done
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
  login_dialog() { xdotool search --onlyvisible --name "^登录" >/dev/null 2>&1; }
  poll 20 login_dialog || { echo "the login dialog did not come up"; cat "$work/morvia.log"; exit 1; }
  local dialog
  dialog=$(xdotool search --onlyvisible --name "^登录" | head -1)
  sleep 1.5  # the dialog takes its first input only once it has painted
  xdotool mousemove --window "$dialog" 180 146 click 1
  sleep 0.3
  xdotool type --delay 30 "visitor"
  xdotool key Tab
  sleep 0.2
  xdotool type --delay 30 "demo1009"
  xdotool key Return
  poll 30 grep -q "user 10009 entered room 2001" "$work/service.log" && return 0
  import -display "$display" -window root "$picture" || true
  if ! grep -q "user 10009 asks for room" "$work/service.log"; then
    # A lobby whose frame does not take its sign-in hooks never asks for a room.
    echo "the lobby asked for no room after the sign-in"
  else
    echo "the client did not enter room 2001 within 30 s"
  fi
  tail -50 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}

# Waits up to 20 s for the login dialog; sets $dialog (empty when none came).
e2e_find_login_dialog() {
  dialog=""
  for _ in $(seq 1 100); do
    dialog=$(xdotool search --onlyvisible --name "^登录" 2>/dev/null | head -1 || true)
    [ -n "$dialog" ] && break
    sleep 0.2
  done
}

# Types an account and its password into the login dialog $dialog and
# presses Enter.
e2e_type_login() {
  xdotool windowraise "$dialog" 2>/dev/null || true
  xdotool mousemove --window "$dialog" 180 146 click 1
  sleep 0.3
  xdotool type --delay 30 "$1"
  xdotool key Tab
  sleep 0.2
  xdotool type --delay 30 "$2"
  xdotool key Return
}
# A failed step: a picture of the screen as <shots>/<picture>, the message and
# the ends of the client's and the service's logs; the run ends.
e2e_fail() {
  timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true
  echo "$2"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}

# Whether a visible window's name matches the pattern.
e2e_shown() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ]; }

# The room panes' pages hold every text given ($inspector: the client's web
# engine inspector port, as e2e_start_client was given it); polls for 45 s.
e2e_wait_panes() {
  local until=$((SECONDS + 45))
  while [ "$SECONDS" -lt "$until" ]; do
    python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "$@" || true
  return 1
}
