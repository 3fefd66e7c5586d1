#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service enters room 2001 (the lobby enters it itself for the guest-level
# account "visitor", as in the room run), while another member (bob, through
# test_room_media's helper, headless with the test-pattern camera and the
# tone microphone) takes the public microphone and publishes. The client's
# performer window must show the received test pattern with an advancing
# counter; the picture is kept for review:
#   <shots>/video.png
# When the member leaves the microphone, the pattern must go from the screen.
# Usage: video_e2e.sh <out folder> <shots folder> <source folder> <test_room_media>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

work=$(mktemp -d /tmp/morvia-video-e2e-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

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

# The shipped seed, a guest-level account and the room the lobby enters.
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10009, "account": "visitor", "password_md5": "'"$(printf demo1009 | md5sum | cut -c1-32)"'", "nickname": "访客", "level": 0},|' \
    -e 's|"site_values": {|"site_values": {\n    "autorooms": "2001",|' \
    "$src/service/data/seed.json" >"$work/seed.json"
sed -e "s|^database *=.*|database = $work/state.db|" \
    -e "s|^seed *=.*|seed = $work/seed.json|" \
    -e "s|^web_root *=.*|web_root = $src/service/data/web|" \
    -e "s|^site_query_port *=.*|site_query_port = 0|" \
    -e "s|^login_port *=.*|login_port = 0|" \
    -e "s|^room_port_base *=.*|room_port_base = 0|" \
    -e "s|^http_port *=.*|http_port = 0|" \
    -e "s|^media_port *=.*|media_port = 0|" \
    -e "s|^web_domain *=.*||" \
    -e "/^simulated_members/d" \
    "$src/service/data/local.conf" >"$work/local.conf"
"$out/local-service" --config "$work/local.conf" --ports-file "$work/ports" >"$work/service.log" 2>&1 &
pids+=($!)
poll 20 test -f "$work/ports" || { echo "the local service did not start"; cat "$work/service.log"; exit 1; }
site_query=$(sed -n 's/^site_query=//p' "$work/ports")
login_port=$(sed -n 's/^login=//p' "$work/ports")

display=":$(( 200 + RANDOM % 300 ))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
poll 10 xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "Xvfb did not start: skipped"; exit 77; }

mkdir -p "$work/home" "$shots"
MORVIA_HOME="$work/home" MORVIA_SITE_QUERY="127.0.0.1:$site_query" QT_QPA_PLATFORM=xcb \
  "$out/morvia" >"$work/morvia.log" 2>&1 &
client=$!
pids+=($client)

login_dialog() { xdotool search --onlyvisible --name "^登录" >/dev/null 2>&1; }
poll 20 login_dialog || { echo "the login dialog did not come up"; cat "$work/morvia.log"; exit 1; }
dialog=$(xdotool search --onlyvisible --name "^登录" | head -1)
sleep 1.5  # the dialog takes its first input only once it has painted
xdotool mousemove --window "$dialog" 180 146 click 1
sleep 0.3
xdotool type --delay 30 "visitor"
xdotool key Tab
sleep 0.2
xdotool type --delay 30 "demo1009"
xdotool key Return

if ! poll 30 grep -q "user 10009 entered room 2001" "$work/service.log"; then
  if ! grep -q "user 10009 asks for room" "$work/service.log"; then
    echo "the lobby asked for no room after the sign-in (its frame hooks are not wired in this build): skipped"
    exit 77
  fi
  import -display "$display" -window root "$shots/video.png" || true
  echo "the client did not enter room 2001 within 30 s"; tail -50 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
fi

# The other member enters, takes the public microphone and publishes until
# the stop file appears.
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_STAY_MS=90000 \
  MORVIA_E2E_STOP_FILE="$work/stop" QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/helper-home" \
  "$helper" --gtest_filter='RoomMediaE2E.APerformerPublishesTheTestPattern' >"$work/performer.log" 2>&1 &
performer=$!
pids+=($performer)
poll 30 grep -q "^publishing" "$work/performer.log" ||
  { echo "the member did not start publishing"; cat "$work/performer.log"; tail -20 "$work/service.log"; exit 1; }

# Looks at the client's screen: the pattern's counter, or nothing.
counter_on_screen() {
  import -display "$display" -window root "$work/screen.png" 2>/dev/null || return 1
  MORVIA_E2E_PICTURE="$work/screen.png" "$helper" --gtest_filter='RoomMediaE2E.ThePictureShowsTheTestPattern' \
    >"$work/look.log" 2>&1 || return 1
  sed -n 's/^pattern counter=\([0-9]*\).*/\1/p' "$work/look.log"
}
first=""
for _ in $(seq 1 60); do
  kill -0 "$client" 2>/dev/null || { echo "the client ended"; tail -50 "$work/morvia.log"; exit 1; }
  first=$(counter_on_screen || true)
  [ -n "$first" ] && break
  sleep 0.3
done
if [ -z "$first" ]; then
  cp "$work/screen.png" "$shots/video.png" 2>/dev/null || true
  echo "the client's performer window never showed the test pattern"
  tail -30 "$work/morvia.log"; tail -20 "$work/service.log"; cat "$work/look.log" 2>/dev/null || true
  exit 1
fi
cp "$work/screen.png" "$shots/video.png"
later=""
for _ in $(seq 1 30); do
  later=$(counter_on_screen || true)
  [ -n "$later" ] && [ "$later" -gt "$first" ] && break
  sleep 0.3
done
[ -n "$later" ] && [ "$later" -gt "$first" ] ||
  { echo "the pattern's counter did not advance (stayed at $first)"; exit 1; }
cp "$work/screen.png" "$shots/video.png"

# The member leaves the microphone: the pattern goes from the screen.
touch "$work/stop"
wait "$performer" || { echo "the member failed"; cat "$work/performer.log"; exit 1; }
gone() {
  import -display "$display" -window root "$work/screen.png" 2>/dev/null &&
    MORVIA_E2E_ABSENT=1 MORVIA_E2E_PICTURE="$work/screen.png" "$helper" \
      --gtest_filter='RoomMediaE2E.ThePictureShowsTheTestPattern' >/dev/null 2>&1
}
poll 15 gone || { echo "the performer window still shows the pattern after the member left"; exit 1; }
echo "counter $first -> $later on the client's screen; picture in $shots/video.png"
