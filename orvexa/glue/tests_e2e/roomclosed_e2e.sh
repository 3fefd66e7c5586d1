#!/usr/bin/env bash
# End to end: a room closed by its owner while a member is inside. The
# walker (the visitor, made owner of room 2001) enters the room; then the
# room is closed on the room management page with his session
# (/manage.html ... &close=2001, confirmed), as he would from elsewhere: the
# room server tells the members inside that the room no longer exists, and
# the room's chat shows "此房间不存在！" (build/shots/room-closed.png).
# Usage: roomclosed_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir roomclosed
e2e_visitor_seed
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10009": 1400}|' "$work/seed.json"
grep -q '"10009": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: no owner made"; exit 1; }
e2e_start_service "$work/seed.json"
http=$(sed -n 's/^http=//p' "$work/ports")
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/room-closed.png"
e2e_step "the room's login tip"
e2e_wait_panes "登录房间成功" || e2e_fail room-closed.png "the room's panes show no login tip"
e2e_wait_room_guide_closed

e2e_step "the walker's session"
# The session key, as the client's own pages carry it in their addresses.
key=$(python3 - "$inspector" <<'PY'
import json, re, sys, urllib.request
pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % sys.argv[1], timeout=10))
for page in pages:
    m = re.search(r"(?i)sessionid=([0-9a-f]{32})", page.get("url", ""))
    if m:
        print(m.group(1))
        break
else:
    sys.stderr.write("no page carries a session: %s\n" % [p.get("url") for p in pages])
PY
)
[ -n "$key" ] || e2e_fail room-closed.png "no page of the client carries its session"
page() { python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' "$1"; }
manage="http://127.0.0.1:$http/manage.html?sessionid=$key&close=2001"
e2e_step "the room closed on the room management page"
# Read whole before it is searched: a search that stops at its first match
# would cut the reader's pipe.
asked=$(page "$manage")
[[ $asked == *确定关闭房间* ]] || e2e_fail room-closed.png "the page did not ask to confirm the closing"
closed=$(page "$manage&confirm=1")
[[ $closed == *已关闭房间* ]] || e2e_fail room-closed.png "the page did not close the room"
grep -q "room 2001: user 10009 closed the room" "$work/service.log" || e2e_fail room-closed.png "the service closed no room"
e2e_step "the chat tells the room is gone"
e2e_wait_panes "此房间不存在！" || e2e_fail room-closed.png "the room's chat does not say the room no longer exists"
main=$(e2e_main_window)
e2e_settled "$main" || true
import -display "$display" -window root "$shots/room-closed.png"
kill -0 "$client" 2>/dev/null || e2e_fail room-closed.png "the client ended"
echo "room closed by its owner: the member inside was told it no longer exists"
