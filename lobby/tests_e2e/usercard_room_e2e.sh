#!/usr/bin/env bash
# End to end: the real morvia under a virtual display, signed in as the
# owner of room 2001 (the shipped seed with the visitor made its owner, and
# an account for the simulated member 模拟4 so that the site knows him):
# "用户信息" of the user menu on 模拟4 in the member list asks the lobby
# (through the main frame) for his user card, which comes up with the
# service's page of 800004.
#   <shots>/usercard-room.png  the card opened from the room
# Usage: usercard_room_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir usercard-room
e2e_visitor_seed
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10009": 1400}|' "$work/seed.json"
grep -q '"10009": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: no owner made"; exit 1; }
sed -i 's|"accounts": \[|"accounts": [\n    {"id": 800004, "account": "sim4", "password_md5": "'"$(printf sim4 | md5sum | cut -c1-32)"'", "nickname": "模拟4", "level": 200},|' "$work/seed.json"
e2e_start_service "$work/seed.json" "simulated_members = 2001:12"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/e2e-usercard-room-failed.png"
e2e_wait_panes "登录房间成功" || e2e_fail e2e-usercard-room-failed.png "the room's panes show no login tip"
e2e_wait_room_guide_closed

# Places on the screen of a main frame whose top left corner is at (128, 30).
X=128 Y=30
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
# The row of 模拟4 (800004) in the list.
row_x=$((1000 + X - 128))
row_y=$((262 + Y - 30))
e2e_step "the member's menu"
e2e_open_menu "$row_x" "$row_y" || e2e_fail e2e-usercard-room-failed.png "no menu on the member's row"
e2e_step "the user card"
# The menu is placed wholly on the screen (pushed up from the row when it
# would run off the bottom): 用户信息 at its place from the menu's top.
e2e_menu_click 70 523  # 用户信息
card_up() { e2e_shown "^用户信息"; }
poll 15 card_up || e2e_fail e2e-usercard-room-failed.png "no user card"
card=$(xdotool search --onlyvisible --name "^用户信息" | head -1)
# The text of the card's page (the engine's page whose address is the card's).
page_has() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "/userinfo.html?idx=800004" "$@"; }
poll 20 page_has "模拟4" "800004" 2>/dev/null || e2e_fail e2e-usercard-room-failed.png "the card does not show 800004's page"
e2e_settled "$card" || true
eval "$(xdotool getwindowgeometry --shell "$card")"
timeout 10 import -display "$display" -window root "$work/root.png"
convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/usercard-room.png"
echo "usercard room e2e: passed"
