#!/usr/bin/env bash
# End to end: the local service restarts under an open room, in the real
# morvia under a virtual display. The guest-level "visitor" signs in and the
# lobby takes him into room 2001 (the seed's "autorooms"); then the service
# is stopped and started again on the same ports and database. It has
# forgotten every session: the lobby signs in again with a new one, and the
# open room, whose re-login carried the old session's keys, must take the
# new session and enter again by itself (the room server logs the entry, the
# room's panes show the login's tip once more):
#   <shots>/room-restart.png  the room entered again (…-wm.png with openbox)
# Usage: service_restart_e2e.sh <out folder> <shots folder> <source folder> [wm]
# With "wm" the display has a window manager (openbox) as a desktop has.
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir "restart${wm:+-$wm}"
e2e_visitor_seed
# The room servers' ports follow one another from a base: a base with a few
# free ports after it, so that the restarted service gets the same ones.
room_base=$(python3 -c '
import socket
for _ in range(50):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); base = s.getsockname()[1]; s.close()
    if base > 60000: continue
    try:
        held = []
        for p in range(base, base + 4):
            t = socket.socket(); t.bind(("127.0.0.1", p)); held.append(t)
        for t in held: t.close()
        print(base); break
    except OSError:
        for t in held: t.close()
')
e2e_start_service "$work/seed.json" "room_port_base = $room_base"
service=${pids[-1]}
e2e_start_xvfb
if [ -n "$wm" ]; then e2e_start_wm || exit 1; fi
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
picture="$shots/room-restart${wm:+-$wm}.png"
e2e_visitor_enters_room "$picture"
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || e2e_fail "room-restart-failed.png" "the room's panes never showed the login's tip"

# The login's tips in the public pane, counted.
login_tips() {
  python3 "$src/scripts/lib/page_probe.py" eval "$inspector" qnv: \
    "document.body.innerText.split('登录房间成功').length - 1" 2>/dev/null | tr -dc '0-9'
}
before=$(login_tips)
[ -n "$before" ] && [ "$before" -ge 1 ] || e2e_fail "room-restart-failed.png" "no login tip counted in the pane"

e2e_step "the service stopped"
kill "$service"
wait "$service" 2>/dev/null || true
port() { sed -n "s/^$1=//p" "$work/ports"; }
settings=(
  --set "database = $work/state.db" --set "seed = $work/seed.json"
  --set "download_root = $out/../update-packages/good/download"
  --set "site_query_port = $(port site_query)" --set "login_port = $(port login)"
  --set "room_port_base = $room_base" --set "http_port = $(port http)" --set "media_port = $(port media)"
  --set "web_domain ="
)
mv "$work/ports" "$work/ports.first"
e2e_step "the service started again on the same ports"
"$out/local-service" --config "$src/service/data/local.conf" "${settings[@]}" --ports-file "$work/ports" \
  >"$work/service-again.log" 2>&1 &
pids+=($!)
poll 20 test -f "$work/ports" || e2e_fail "room-restart-failed.png" "the service did not start again: $(cat "$work/service-again.log")"
cmp -s <(grep -v '^room\.' "$work/ports") <(grep -v '^room\.' "$work/ports.first") ||
  e2e_fail "room-restart-failed.png" "the service came back on other ports"

e2e_step "the lobby's new sign-in"
poll 60 grep -q "login: user 10009 signed in" "$work/service-again.log" ||
  e2e_fail "room-restart-failed.png" "the lobby did not sign in again: $(tail -20 "$work/service-again.log")"
e2e_step "the open room's entry under the new session"
poll 60 grep -q "user 10009 entered room 2001" "$work/service-again.log" ||
  e2e_fail "room-restart-failed.png" "the open room did not enter again: $(grep "room 2001" "$work/service-again.log" | tail -5)"
e2e_step "the login's tip once more in the room"
again() { [ "$(login_tips)" -gt "$before" ]; }
poll 30 again || e2e_fail "room-restart-failed.png" "the room's pane shows no second login tip ($(login_tips))"
kill -0 "$client" 2>/dev/null || e2e_fail "room-restart-failed.png" "the client ended"
e2e_settled "$(e2e_main_window)" || true
import -display "$display" -window root "$picture"
echo "the service restarted under the open room, which entered again; picture in $picture"
