#!/usr/bin/env bash
# End to end: two real morvia clients against one local service, each on
# its own virtual display: henry (client a, 大亨), the mayor of room 3001 by
# what he has spent there (put into the service's store before he enters),
# and carol (client b), a purple member there (she owns room 2001, not this
# one). Both enter room 3001 from the hall page's link.
#  1. Henry chooses 请出房间 on carol's row of the member list (the menu
#     offers the mayor to send anybody out) and answers its question: the
#     service refuses for the right he lacks on her, his chat reads
#     操作权限不足 (no type error) and carol stays in the room.
#  2. Carol, without the owner's right there, uses each management entry
#     of the room: the chat view's 房间管理 button, the room menu's
#     房间管理设置 and the gift panel's 房主功能. Nothing opens, and each
#     adds its line to her chat saying why (the button the room's own,
#     "房间管理功能只有室长、副室长或者代理可以使用"; the other two the owner
#     functions', "室长功能只有室长或者代理可以操作").
# Picture <shots>/rights-missing[-wm].png: henry's screen on the left, his
# refusal's line; carol's on the right with her three lines.
# With "wm" as the fourth argument both displays run openbox.
# Usage: rights_missing_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick, sqlite3 or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert sqlite3 python3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
room=3001
e2e_workdir "rights-missing$suffix-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
fail_picture=e2e-rights-missing$suffix-failed.png
# Henry's spending in the room, of all time, makes him its mayor (the
# service names him so in the room's login answer).
poll 10 sqlite3 "$work/state.db" "SELECT count(*) FROM room_ranks" >/dev/null ||
  { echo "the service's store has no room ranks"; exit 1; }
sqlite3 "$work/state.db" \
  "INSERT INTO room_ranks (room_id, kind, user_id, name, value, level) VALUES ($room, 3, 10030, '亨利', 150000, 1000)"
e2e_two_clients
started() {
  e2e_start_xvfb
  [ -z "$with_wm" ] || e2e_start_wm
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$work/ledger.txt" \
    MORVIA_WALK_LEDGER="$work/controls.txt"
}
enters() {
  local account=$1 password=$2 id=$3
  e2e_find_login_dialog
  [ -n "$dialog" ] || e2e_fail "$fail_picture" "$account: the login dialog did not come up"
  e2e_type_login "$account" "$password"
  e2e_enter_room_from_hall "$inspector" "$room" "$id" "$account" ||
    e2e_fail "$fail_picture" "$account could not enter room $room from the hall page"
}
# A control of the current client (e2e_control.py's fields): where a click
# reaches it, or with --rect its place, on the screen.
control() { python3 "$src/scripts/lib/e2e_control.py" "$work/controls.txt" "$@" 2>/dev/null; }
# How often the text stands in the current client's chat panes.
pane_count() {
  python3 - "$src/scripts/lib" "$inspector" "$1" <<'PY' 2>/dev/null || echo 0
import sys
sys.path.insert(0, sys.argv[1])
import page_probe
print(sum(body.count(sys.argv[3]) for body in page_probe.pane_bodies(sys.argv[2])))
PY
}

e2e_step "henry's client"
e2e_as a
started
enters henry demo1030 10030
e2e_step "carol's client"
e2e_as b
started
enters carol demo1003 10003
e2e_as a
e2e_wait_panes "卡罗尔" || e2e_fail "$fail_picture" "henry did not hear of carol"

# ---- 1. henry's 请出房间 on carol ----
box=""
question_up() { box=$(e2e_notice 2>/dev/null || true); [ -n "$box" ]; }
e2e_step "请出房间 on carol's row"
# Carol's row is the first whose menu offers 请出房间 (32869) and 加为好友
# (32880), which his own row's menu does not.
e2e_choose_on_member_rows "$work/ledger.txt" "$work/controls.txt" 32869 32880 || e2e_fail "$fail_picture" "no row's menu offered henry 请出房间 on carol"
poll 10 question_up || e2e_fail "$fail_picture" "请出房间 asked nothing (the entry is greyed unless henry is the mayor)"
e2e_wait_painted "$box" "the question of 请出房间"
xdotool mousemove --window "$box" 211 134 click 1 # 确定
poll 15 grep -q "kick of 10003 by 10030 refused" "$work/service.log" ||
  e2e_fail "$fail_picture" "the service did not refuse henry's 请出房间"
e2e_step "henry reads that the right is missing"
e2e_wait_panes "操作权限不足" || e2e_fail "$fail_picture" "henry's chat does not say that the right is missing"
python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" --lacks "类型错误" ||
  e2e_fail "$fail_picture" "henry's chat reads the refusal as a type error"
echo "henry's 请出房间 on carol was refused: his chat reads 操作权限不足"

# ---- 2. carol's management entries ----
e2e_as b
owner_line="室长功能只有室长或者代理可以操作"
room_line="房间管理功能只有室长、副室长或者代理可以使用"
# Clicks where the control is, once it shows; then waits until one more
# <line> stands in carol's chat than before.
click_for_line() {
  local what=$1 line=$2 at before
  shift 2
  before=$(pane_count "$line")
  e2e_step "$what"
  at=""
  located() { at=$(control "$@"); [ -n "$at" ]; }
  poll 10 located "$@" || e2e_fail "$fail_picture" "carol's room shows no $what"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  said() { [ "$(pane_count "$line")" -gt "$before" ]; }
  poll 15 said || e2e_fail "$fail_picture" "$what said nothing in carol's chat"
}
# The chat view's buttons show while the pointer is over the view.
read -r vx vy vw vh < <(control --rect cls='PublicViewPanel$') || e2e_fail "$fail_picture" "carol's room has no chat view"
xdotool mousemove $((vx + vw / 2)) $((vy + vh / 2))
click_for_line "the chat view's 房间管理 button" "$room_line" id='^1124$' tip='^房间管理$'
click_for_line "the gift panel's 房主功能" "$owner_line" text='^房主功能$'
e2e_step "the room menu's 房间管理设置"
xdotool mousemove $((vx + vw / 2)) $((vy + vh / 2))
menu_button=""
menu_located() { menu_button=$(control id='^7302$' tip='^房间菜单$'); [ -n "$menu_button" ]; }
poll 10 menu_located || e2e_fail "$fail_picture" "carol's chat view shows no room menu button"
before=$(pane_count "$owner_line")
from=$(wc -l <"$work/ledger.txt")
# shellcheck disable=SC2086
xdotool mousemove $menu_button click 1
menu_up() { tail -n +$((from + 1)) "$work/ledger.txt" | grep -q "^menu-shown 1134 "; }
poll 10 menu_up || e2e_fail "$fail_picture" "the room menu offers carol no 房间管理设置"
e2e_menu_choose "$work/ledger.txt" "$from" 1134
said() { [ "$(pane_count "$owner_line")" -gt "$before" ]; }
poll 15 said || e2e_fail "$fail_picture" "the room menu's 房间管理设置 said nothing in carol's chat"
# Nothing of the back office opened, and carol is still in the room.
[ -z "$(xdotool search --onlyvisible --name "^房间管理功能$" 2>/dev/null || true)" ] ||
  e2e_fail "$fail_picture" "the back office opened for carol"
! grep -qE "user 10003 left room $room|sent 10003 out" "$work/service.log" ||
  e2e_fail "$fail_picture" "carol left the room"
for who in a b; do
  e2e_as $who
  e2e_settled "$(e2e_main_window)" || true
done
e2e_two_screens "$shots/rights-missing$suffix.png"
echo "carol's three management entries each said why nothing opened; picture in $shots/rights-missing$suffix.png"
