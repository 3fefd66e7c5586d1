#!/usr/bin/env bash
# End to end: the real morvia under a virtual display, signed in as the
# owner of room 2001 (the shipped seed with the visitor made its owner),
# right-clicks a member in the member list: the user menu opens over the
# list; the owner mutes the member (the line shows) and sends him out,
# answering the question box (centred on the main window): the room's line
# names him and he leaves the list. Pictures:
#   <shots>/usermenu-client.png  the menu open over the member list
#   <shots>/usermenu-kick.png    the room after the kick
# Usage: admin_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir admin-e2e
e2e_visitor_seed
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10009": 1400}|' "$work/seed.json"
grep -q '"10009": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: no owner made"; exit 1; }
e2e_start_service "$work/seed.json" "simulated_members = 2001:12"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/usermenu-client.png"

e2e_wait_panes "登录房间成功" || e2e_fail usermenu-client.png "the room's panes show no login tip"
e2e_wait_room_guide_closed

# Places on the screen of a main frame whose top left corner is at (128, 30).
X=128 Y=30
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 30))
# The row of 模拟4 (800004, a VIP of the simulated members) in the list.
row_x=$((1000 + dx))
row_y=$((262 + dy))
# The menu is placed wholly on the screen; its entries are clicked at their
# places from its top.
menu() { e2e_open_menu "$row_x" "$row_y" || e2e_fail usermenu-client.png "no user menu on the row"; }
menu
import -display "$display" -window root "$shots/usermenu-client.png"
e2e_menu_click 70 239  # 禁止发言
e2e_wait_panes "禁止" "模拟4(800004)" || e2e_fail usermenu-kick.png "the mute line did not come"
menu
e2e_menu_click 70 265  # 请出房间
box=""
question_up() { box=$(xdotool search --onlyvisible --name "^提示$" 2>/dev/null | head -1 || true); [ -n "$box" ]; }
e2e_step "the kick's question"
poll 10 question_up || e2e_fail usermenu-kick.png "the kick asked nothing"
e2e_wait_painted "$box" "the kick's question"
# The question stands over the middle of the main window it was asked from
# (within a few pixels: the frame's caption is not the box's).
centre() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
read -r bx by < <(centre "$box")
read -r mx my < <(centre "$(e2e_main_window)")
if [ $(((bx - mx) * (bx - mx) + (by - my) * (by - my))) -gt 900 ]; then
  e2e_fail usermenu-kick.png "the question box is centred at ($bx, $by), the main window at ($mx, $my)"
fi
xdotool mousemove --window "$box" 211 134 click 1  # 确定
poll 20 grep -q "sent 800004 out of room 2001" "$work/service.log" || e2e_fail usermenu-kick.png "the service sent nobody out"
e2e_wait_panes "800004 被" "踢出房间" "模拟4 离开房间" || e2e_fail usermenu-kick.png "the kick's line did not come"
e2e_settled "$(e2e_main_window)" || true  # the panes' last frames
import -display "$display" -window root "$shots/usermenu-kick.png"
echo "the owner's menu muted and sent out a member; pictures in $shots/usermenu-client.png and usermenu-kick.png"
