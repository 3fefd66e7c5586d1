#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service with the shipped seed (and one more member, "walker"). It signs in,
# enters a room of every layout style from the hall's home page (its room
# links), opens the system settings from the caption's settings button, and
# takes a picture of
# each as a review picture (<shots>/reach-*.png). Then the client's logs must
# hold no line saying that a file could not be loaded or that a feature is
# missing (scripts/reach/reach_check.py files; the allow-list's known gaps
# aside).
# Usage: reach_files_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir reach-files
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "walker", "password_md5": "'"$(printf demo1010 | md5sum | cut -c1-32)"'", "nickname": "漫游者", "level": 300, "coins": 90000, "points": 500},|' \
  "$src/service/data/seed.json" >"$work/seed.json"
e2e_start_service "$work/seed.json" "simulated_members = 2001:6"
e2e_start_xvfb
inspector=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail reach-login.png "the login dialog did not come up"
sleep 1.5  # the dialog takes its first input only once it has painted
e2e_type_login walker demo1010
poll 30 grep -q "user 10010 signed in" "$work/service.log" || e2e_fail reach-login.png "walker did not sign in"

shot() { timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true; }
click_link() { python3 "$src/scripts/reach/page_click.py" "$inspector" "$1" "$2"; }

# The hall's home page lists every seeded room; each link enters its room.
# The ten-seat room (style 3) comes in a window of its own over the main
# frame: it is entered last.
poll 30 click_link lobby.html "roomid=2001&" || e2e_fail reach-lobby.png "the hall's home page has no room links"
for id in 2001 3001 2002 4002 3005 4003; do
  [ "$id" = 2001 ] || poll 20 click_link lobby.html "roomid=$id&" || e2e_fail reach-lobby.png "no link of room $id"
  poll 30 grep -q "user 10010 entered room $id" "$work/service.log" || e2e_fail "reach-room-$id.png" "room $id not entered"
  sleep 3  # its panels and pages come up
  shot "reach-room-$id.png"
done

# The system settings from the caption's settings button (the fifth from
# the right, 30 pixels each, 5 from the edge).
frame=$(e2e_main_window)
eval "$(xdotool getwindowgeometry --shell "$frame")"
xdotool mousemove $((X + WIDTH - 140)) $((Y + 17)) click 1
poll 20 e2e_shown "系统设置" || e2e_fail reach-settings.png "the system settings did not open"
sleep 1
shot reach-settings.png
xdotool key Escape
sleep 1

poll 20 click_link lobby.html "roomid=4001&" || e2e_fail reach-lobby.png "no link of room 4001"
poll 30 grep -q "user 10010 entered room 4001" "$work/service.log" || e2e_fail reach-room-4001.png "room 4001 not entered"
sleep 3
shot reach-room-4001.png
kill -0 "$client" 2>/dev/null || e2e_fail reach-end.png "the client ended"

MORVIA_SOURCE_DIR="$src" MORVIA_HOME="$work/home" MORVIA_OUT_DIR="$out" \
  python3 "$src/scripts/reach/reach_check.py" files "$work/morvia.log" \
  $(find "$work/home" -path '*/morvia/LOG/*' -type f 2>/dev/null)
