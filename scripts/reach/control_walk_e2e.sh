#!/usr/bin/env bash
# End to end: the control walk of the real morvia under a virtual display
# against the local service. It signs "walker" in (a member who owns room
# 2001, as in the files run), clicks every visible, enabled control of the
# main frame with the lobby up, then enters room 2001 from the hall's home
# page and clicks every control of the main frame with the room up
# (scripts/reach/control_walk.py). A click passes when it reached a window's
# code or opened a window; it fails when it reached no handler and opened
# nothing, unless scripts/reach/walk-allow.txt gives the reason the control
# is left without action. Windows a click opens are closed again; with
# MORVIA_WALK_DIALOGS=1 (the label-gated run e2e_walk_dialogs) they are walked
# first. Pictures: <shots>/walk-*.png. Every wait is for an event.
# Usage: control_walk_e2e.sh <out folder> <shots folder> <source folder> [dialogs [wm]]
# ("dialogs": the dialogs' walk, skipped unless MORVIA_WALK_DIALOGS=1; "wm":
# with openbox on the display).
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
if [ "${4:-}" = dialogs ]; then
  [ "${MORVIA_WALK_DIALOGS:-}" = 1 ] || { echo "the dialogs' walk runs with MORVIA_WALK_DIALOGS=1: skipped"; exit 77; }
fi
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir control-walk
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "walker", "password_md5": "'"$(printf demo1010 | md5sum | cut -c1-32)"'", "nickname": "漫游者", "level": 300, "coins": 90000, "points": 500},|' \
  "$src/service/data/seed.json" >"$work/seed.json"
# walker owns room 2001: its controls for the owner show.
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10010": 1400}|' "$work/seed.json"
grep -q '"10010": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: walker is not made its owner"; exit 1; }
e2e_start_service "$work/seed.json" "simulated_members = 2001:3"
e2e_start_xvfb
[ "${5:-}" != wm ] || e2e_start_wm
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$work/walk.txt"
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail walk-login.png "the login dialog did not come up"
e2e_type_login walker demo1010
e2e_step "walker's sign-in"
poll 30 grep -q "user 10010 signed in" "$work/service.log" || e2e_fail walk-login.png "walker did not sign in"

walk_args=()
[ "${4:-}" = dialogs ] && walk_args+=(--dialogs)
walk() {
  e2e_step "the client's other windows closed before the walk of $2"
  python3 "$src/scripts/reach/control_walk.py" --ledger "$work/walk.txt" --pid "$client" --window "$1" \
    --name "$2" --shots "$shots" --close-others
  e2e_step "the walk of $2"
  python3 "$src/scripts/reach/control_walk.py" --ledger "$work/walk.txt" --pid "$client" --window "$1" \
    --name "$2" --shots "$shots" --state "$work/walked.txt" "${walk_args[@]}"
}

e2e_step "the main frame"
main=""
main_up() { main=$(e2e_main_window); [ -n "$main" ]; }
poll 20 main_up || e2e_fail walk-login.png "no main frame after the sign-in"
e2e_wait_painted "$main" "the main frame"
e2e_step "the hall's home page"
# The page's address is taken in the same look as its link: a second look
# may come while the page is being replaced (a slow machine) and find none.
lobby_url=""
lobby_home() {
  lobby_url=$(python3 "$src/scripts/lib/page_probe.py" eval "$inspector" lobby.html \
    "document.querySelector('a[href*=\"roomid=2001&\"]') ? location.href : ''" 2>/dev/null) && [ -n "$lobby_url" ]
}
poll 30 lobby_home || e2e_fail walk-lobby.png "the hall's home page has no link of room 2001"
status=0
walk "$main" lobby || status=1

# The walk's clicks on the hall list and 大厅 showed other pages in the hall
# view: its home page again, as the hall list's 返回大厅 would.
e2e_step "the hall's home page again"
python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "" \
  "/[/](hall|lobby|search)[^/]*$/.test(location.pathname) ? (location.href = '$lobby_url', 1) : 0" >/dev/null || true

e2e_step "room 2001 from the hall's home page"
poll 30 python3 "$src/scripts/reach/page_click.py" "$inspector" lobby.html "roomid=2001&" ||
  e2e_fail walk-lobby-end.png "the hall's home page has no link of room 2001"
poll 30 grep -q "user 10010 entered room 2001" "$work/service.log" || e2e_fail walk-room.png "room 2001 not entered"
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || e2e_fail walk-room.png "the room's panes never showed the login's system tip"
main=$(e2e_main_window)
walk "$main" room || status=1
kill -0 "$client" 2>/dev/null || e2e_fail walk-end.png "the client ended during the walk"
exit $status
