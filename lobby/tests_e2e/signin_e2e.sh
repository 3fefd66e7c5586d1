#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service. The login dialog comes up over the main frame; the script types a
# seeded account and its password into it, presses Enter and waits until the
# sign-in completes (the lobby hides the dialog only then). Entering a room
# end to end is orvexa/glue/tests_e2e/room_e2e.sh. It keeps two pictures:
#   <shots>/login.png  the login dialog as the user first sees it
#   <shots>/lobby.png  the lobby after the sign-in
# Usage: signin_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

work=$(mktemp -d /tmp/morvia-e2e-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The service on free ports with the shipped seed.
sed -e "s|^database *=.*|database = $work/state.db|" \
    -e "s|^seed *=.*|seed = $src/service/data/seed.json|" \
    -e "s|^web_root *=.*|web_root = $src/service/data/web|" \
    -e "s|^site_query_port *=.*|site_query_port = 0|" \
    -e "s|^login_port *=.*|login_port = 0|" \
    -e "s|^room_port_base *=.*|room_port_base = 0|" \
    -e "s|^http_port *=.*|http_port = 0|" \
    -e "s|^media_port *=.*|media_port = 0|" \
    -e "s|^web_domain *=.*||" \
    "$src/service/data/local.conf" >"$work/local.conf"
"$out/local-service" --config "$work/local.conf" --ports-file "$work/ports" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -f "$work/ports" ] && break; sleep 0.1; done
[ -f "$work/ports" ] || { echo "the local service did not start"; cat "$work/service.log"; exit 1; }
site_query=$(sed -n 's/^site_query=//p' "$work/ports")

display=":$(( 200 + RANDOM % 300 ))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done

mkdir -p "$work/home" "$shots"
MORVIA_HOME="$work/home" MORVIA_SITE_QUERY="127.0.0.1:$site_query" QT_QPA_PLATFORM=xcb \
  "$out/morvia" >"$work/morvia.log" 2>&1 &
client=$!
pids+=($client)

dialog=""
for _ in $(seq 1 100); do
  dialog=$(xdotool search --onlyvisible --name "^登录" 2>/dev/null | head -1 || true)
  [ -n "$dialog" ] && break
  sleep 0.2
done
[ -n "$dialog" ] || { echo "the login dialog did not come up"; cat "$work/morvia.log"; exit 1; }
sleep 1.5
import -display "$display" -window root "$shots/login.png"

# Account, Tab to the password, Enter.
xdotool mousemove --window "$dialog" 180 146 click 1
sleep 0.3
xdotool type --delay 30 "alice"
xdotool key Tab
sleep 0.2
xdotool type --delay 30 "demo1001"
xdotool key Return

signed=""
for _ in $(seq 1 150); do
  if [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; then signed=1; break; fi
  sleep 0.2
done
if [ -z "$signed" ]; then
  import -display "$display" -window root "$shots/lobby.png" || true
  echo "no sign-in within 30 s"; tail -50 "$work/morvia.log"
  exit 1
fi
# The hall's home page comes up in the web view once the web engine has
# started (a few seconds on a first run).
sleep 5
import -display "$display" -window root "$shots/lobby.png"

echo "signed in; pictures in $shots/login.png and $shots/lobby.png"
