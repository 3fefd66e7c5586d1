#!/usr/bin/env bash
# End to end: the user menu's rarer entries in the real morvia under a
# virtual display, against the local service with the shipped seed and two
# more accounts: walker, a patrol administrator (level and site-wide level
# 1850), and kefu, the site's customer service (1010). Walker enters the
# special room 18001 (a room of 10000-19999, 代理专厅) from the hall's link;
# the second members (test_service_stage's UserMenuStage, over the client's
# own transport) come in and stage in front of him: bob invites kefu to a
# one-on-one video and kefu agrees, carol (the room's owner) mutes bob, takes
# the first public microphone and puts a stamp on walker, grace takes an open
# private microphone. Walker's own menu
# then offers 隐身, 清除印章 and (greyed on himself) 任命为副代, and its 上私麦
# takes him onto a private microphone; his menus on the others offer 踢出大厅,
# 观看一对一私麦, 客户评价, 解除禁言, 取消主持, 取消私麦 (on grace) and
# 断开私麦连接, his own 下私麦. Last he enters the performance room 4003, where alice takes the
# performance microphone: his menu on her offers 取消表演. Every menu item
# that scripts/reach/built-runs.txt gives to this run must be in the ledger
# of what the program made (reach_check.py built --run usermenu). Pictures:
#   <shots>/reach-usermenu-self.png     walker's own menu, stamped
#   <shots>/reach-usermenu-patrol.png   his menu on kefu in the one-on-one
#   <shots>/reach-usermenu-muted.png    his menu on bob, muted
#   <shots>/reach-usermenu-public.png   his menu on carol on the public microphone
#   <shots>/reach-usermenu-private.png  his menu on grace on her private microphone
#   <shots>/reach-usermenu-4003-performer.png  his menu on the performer
# Every wait is for an event (a log line, a window, a ledger line) within a
# limit; a failed wait names its step.
# Usage: reach_usermenu_e2e.sh <out folder> <shots folder> <source folder> <test_service_stage>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
stager=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir reach-usermenu
md5() { printf %s "$1" | md5sum | cut -c1-32; }
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "walker", "password_md5": "'"$(md5 demo1010)"'", "nickname": "巡游者", "level": 1850, "level2": 1850, "coins": 90000, "points": 500},\n    {"id": 10011, "account": "kefu", "password_md5": "'"$(md5 demo1011)"'", "nickname": "客服小美", "level": 1010, "level2": 1010, "coins": 1000, "points": 10},|' \
  "$src/service/data/seed.json" >"$work/seed.json"
grep -q '"id": 18001' "$work/seed.json" || { echo "the seed has no special room 18001"; exit 1; }
e2e_start_service "$work/seed.json" "simulated_members = 18001:2"
e2e_start_xvfb
inspector=$(e2e_free_port)
ledger="$work/built.txt"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$ledger"

fail() {
  cat "$work/stager.log" 2>/dev/null || true
  e2e_fail "${2:-reach-usermenu-failed.png}" "$1"
}
shot() { timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true; }
click_link() { python3 "$src/scripts/reach/page_click.py" "$inspector" "$1" "$2"; }

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login walker demo1010
e2e_step "walker's sign-in"
poll 30 grep -q "user 10010 signed in" "$work/service.log" || fail "walker did not sign in"

enter_room() {
  e2e_step "room $1"
  poll 30 click_link lobby.html "roomid=$1&" || fail "the hall's home page has no link of room $1"
  poll 30 grep -q "user 10010 entered room $1" "$work/service.log" || fail "room $1 not entered"
}
enter_room 18001
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || fail "room 18001's panes never showed the login's system tip"

# The second members stage the room in front of walker.
e2e_step "the second members' staging in room 18001"
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=18001 MORVIA_E2E_PERFORMANCE_ROOM=4003 MORVIA_E2E_WALKER=10010 \
  MORVIA_E2E_STAGERS=kefu:demo1011,bob:demo1002,carol:demo1003,grace:demo1020,alice:demo1001 MORVIA_E2E_STAY_UNTIL="$work/done" \
  QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/stager-home" "$stager" --gtest_filter='UserMenuStage.*' \
  >"$work/stager.log" 2>&1 &
pids+=($!)
poll 60 grep -q "staged room 18001" "$work/stager.log" || fail "the second members did not stage room 18001"
# The mute comes after the one-on-one: once walker's room shows its line,
# the one-on-one is known (the microphone and the stamp follow; the menus
# below are opened again until their entries came).
e2e_wait_panes "禁止" || fail "walker's room never showed bob muted"

# The member list's rows (right-clicked at their places from the main
# frame's corner); the user menu each opens is read from the ledger's new
# lines, then closed with Escape.
frame_at() { eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)")"; }
close_menu() {
  xdotool key Escape
  poll 5 e2e_menu_gone || { xdotool mousemove $((X + 600)) $((Y + 300)) click 1; poll 5 e2e_menu_gone; } || true
}
made() { grep -q "^menu $1 " "$ledger" 2>/dev/null; }
# Opens the user menu on row <y> (from the frame's top); sets $items to the
# ids of the menu items it made. False when no menu came.
row_menu() {
  menu_from=$(wc -l <"$ledger" 2>/dev/null || echo 0)
  e2e_open_menu $((X + 1000 - 128)) $((Y + $1 - 30)) || return 1
  items=$(tail -n +$((menu_from + 1)) "$ledger" | sed -n 's/^menu \([0-9]*\) .*/\1/p' | tr '\n' ' ')
}
# Opens the menus of the rows given until every id of $want was made, and
# $want_other on another row than walker's own (three passes at most). The
# first menu on another member holding an id of $pictures ("<id>:<picture>"
# items) is kept in that picture.
want_other=""
menus_until() {
  local pass row item other_made="" taken=""
  for pass in 1 2 3; do
    frame_at
    for row in "$@"; do
      row_menu "$row" || continue
      if [ "$row" != "${own:-}" ]; then
        for item in $pictures; do
          [[ " $items " == *" ${item%%:*} "* ]] && [[ " $taken " != *" $item "* ]] || continue
          shot "${item#*:}"
          taken="$taken $item"
        done
        [ -n "$want_other" ] && [[ " $items " == *" $want_other "* ]] && other_made=1
      fi
      close_menu
    done
    local id missing=""
    for id in $want; do made "$id" || missing="$missing $id"; done
    [ -n "$want_other" ] && [ -z "$other_made" ] && missing="$missing $want_other(on another member)"
    [ -z "$missing" ] && return 0
    echo "pass $pass: not made yet:$missing"
  done
  return 1
}

# Walker's own row: the one whose menu offers 隐身 (32965).
e2e_step "walker's own menu (隐身, 清除印章, 任命为副代)"
frame_at
own=""
for row in 102 122 142 162 182 202 222; do
  row_menu "$row" || continue
  if [[ " $items " == *" 32965 "* ]]; then
    own=$row
    shot reach-usermenu-self.png
    close_menu
    break
  fi
  close_menu
done
[ -n "$own" ] || fail "no row's menu offered walker's own entries (隐身)" reach-usermenu-self.png

# 上私麦 (32898) of his own menu, chosen by its command.
e2e_step "walker onto a private microphone (上私麦)"
row_menu "$own" || fail "walker's own menu did not open again"
e2e_menu_choose "$ledger" "$menu_from" 32898 || fail "walker's own menu offered no 上私麦 (32898)" reach-usermenu-self.png
poll 20 grep -q "user 10010 on microphone [0-9]* (kind 2)" "$work/service.log" ||
  fail "上私麦 of walker's own menu took him onto no private microphone" reach-usermenu-self.png

# The menus of every row: on kefu (customer service, in the one-on-one),
# bob (his muted partner), carol (on the public microphone), grace (on her
# private microphone), the simulated members and walker himself.
e2e_step "the menus of room 18001's rows"
want="32871 32955 32884 32946 32947 32954 32961 32965 32951 32956"
want_other=32947
pictures="32955:reach-usermenu-patrol.png 32884:reach-usermenu-muted.png 32946:reach-usermenu-public.png"
pictures="$pictures 32947:reach-usermenu-private.png"
menus_until 102 122 142 162 182 202 222 ||
  fail "the menus of room 18001 did not make every entry"

# The performance room: alice on its performance microphone.
enter_room 4003
e2e_wait_panes "登录房间成功" || fail "room 4003's panes never showed the login's system tip"
touch "$work/done.1"
e2e_step "the performer in room 4003"
poll 60 grep -q "staged room 4003" "$work/stager.log" || fail "alice did not take the performance microphone"
poll 20 grep -q "room 4003: user 10001 on microphone 13" "$work/service.log" ||
  fail "the service put nobody on room 4003's performance microphone"
e2e_step "the menus of room 4003's rows (取消表演)"
want="32960"
want_other=""
own=""  # walker's row in room 18001
pictures="32960:reach-usermenu-4003-performer.png"
menus_until 102 122 || fail "no menu of room 4003 offered 取消表演"

touch "$work/done"
kill -0 "$client" 2>/dev/null || fail "the client ended"
e2e_step "the menu items this run makes"
MORVIA_SOURCE_DIR="$src" python3 "$src/scripts/reach/reach_check.py" built --run usermenu "$ledger"
