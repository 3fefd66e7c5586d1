#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service with the shipped seed (and one more member, "walker", a friend of
# alice). It signs in, opens the contact panel from the hall list's friends
# button and a one-to-one chat window with alice by a double click on her
# row, enters a room of every layout style from the hall's home page (its
# room links), clicks a gift of the first room's gift panel and its bottom
# bar's 包裹 button, opens the system settings from the caption's settings
# button and the personal settings from its 个人设置 button, opens the
# caption's menu, and takes a picture of each as a review picture
# (<shots>/reach-*.png). In the first room, whose owner walker is, it opens
# the user menus of the member list and the chat settings menu; in the
# performance room 4003, whose deputy owner he is, the user menus of its
# first rows (walker's own offers to step down). Then the
# client's logs must hold no line saying that a file could not be loaded or
# that a feature is missing (scripts/reach/reach_check.py files), and every
# menu item and control the reach tables name as a sender must be in the
# ledger of what the program made (reach_check.py built). Every wait is for an event (a log line, a window found,
# a page's text) within a limit; a failed wait names its step.
# Usage: reach_files_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import, python3 or
# sqlite3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3 sqlite3
e2e_workdir reach-files
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "walker", "password_md5": "'"$(printf demo1010 | md5sum | cut -c1-32)"'", "nickname": "漫游者", "level": 300, "coins": 90000, "points": 500},|' \
  "$src/service/data/seed.json" >"$work/seed.json"
# walker owns room 2001: the user menu then offers him the owner's entries.
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10010": 1400}|' "$work/seed.json"
grep -q '"10010": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: walker is not made its owner"; exit 1; }
# He is deputy owner of the performance room 4003: there his own menu offers
# to step down.
sed -i 's|"staff": {"10003": 1400}}|"staff": {"10003": 1400, "10010": 1300}}|' "$work/seed.json"
grep -q '"10010": 1300' "$work/seed.json" || { echo "the seed's room 4003 changed: walker is not made its deputy owner"; exit 1; }
e2e_start_service "$work/seed.json" "simulated_members = 2001:6" "simulated_members = 4003:3"
# alice (10001) is walker's friend: his contact panel has a row to open a
# chat window from.
poll 10 sqlite3 "$work/state.db" "SELECT count(*) FROM contacts" >/dev/null || e2e_fail reach-login.png "no contacts table"
sqlite3 "$work/state.db" "INSERT INTO contacts VALUES (10010, 10001), (10001, 10010);"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$work/built.txt"
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail reach-login.png "the login dialog did not come up"
e2e_type_login walker demo1010
e2e_step "walker's sign-in"
poll 30 grep -q "user 10010 signed in" "$work/service.log" || e2e_fail reach-login.png "walker did not sign in"

shot() { timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true; }
click_link() { python3 "$src/scripts/reach/page_click.py" "$inspector" "$1" "$2"; }
windows() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | sort; }
# The dialog that came up since the list $before was taken ($new): a new
# window over 300 pixels wide (the sign-in's news pop-up in the screen's
# corner may come up at any time and is narrower).
new=""
came_up() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(comm -13 <(echo "$before") <(windows)); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" -gt 300 ] && { new=$w; return 0; }
  done
  return 1
}
gone() { ! windows | grep -qx "$1"; }
# Closes a dialog by a click at the place given (from its top left corner;
# the close button at its caption's right end when none), else by Escape. A dialog left up only stands aside: the later steps click links
# through the inspector or places it does not cover, so it is told, not
# failed on.
close_window() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 0
  e2e_step "$2 closed"
  xdotool mousemove $((X + ${3:-$((WIDTH - 18))})) $((Y + ${4:-16})) click 1
  poll 5 gone "$1" && return 0
  xdotool windowactivate "$1" 2>/dev/null || true
  xdotool key Escape
  poll 5 gone "$1" || echo "$2 stayed up"
}

# The user menu on every row of the member list (right-click), each closed
# again with Escape; a picture of the first ($1); the rows' places follow
# ($2..., all seven when none). Places follow the main frame's geometry ($X, $Y).
# The menu that came since $before (a row's tip may come with it), in $menu.
menu_up() { e2e_menu_came "$before"; }
menu_gone() { ! windows | grep -qx "$menu"; }
close_menu() {
  xdotool key Escape
  poll 5 menu_gone || { xdotool mousemove $((X + 600)) $((Y + 300)) click 1; poll 5 menu_gone; } || true
}
user_menus() {
  e2e_step "the user menus of the member list"
  local menus=0 row_y shot_name=$1 rows=${*:2}
  for row_y in ${rows:-102 122 142 162 182 202 222}; do
    before=$(windows)
    xdotool mousemove $((X + 1000 - 128)) $((Y + row_y - 30)) click 3
    poll 5 menu_up || continue
    menus=$((menus + 1))
    if [ "$menus" = 1 ]; then
      e2e_wait_painted "$menu" "the user menu"
      shot "$shot_name"
    fi
    close_menu
  done
  [ "$menus" -gt 0 ] || e2e_fail "$shot_name" "no user menu on the member list's rows"
}

# The contact panel from the friends button at the hall list's bottom; the
# panel fetches its friend's information once his list came.
e2e_step "the main frame"
main=""
main_up() { main=$(e2e_main_window); [ -n "$main" ]; }
poll 20 main_up || e2e_fail reach-login.png "no main frame after the sign-in"
eval "$(xdotool getwindowgeometry --shell "$main")"
e2e_step "the contact panel (alice's information fetched)"
info_fetched() { grep -q "userinfo: information of user 10001 for 10010" "$work/service.log"; }
xdotool mousemove --window "$main" 122 $((HEIGHT - 24)) click 1
poll 15 info_fetched || { xdotool mousemove --window "$main" 122 $((HEIGHT - 24)) click 1; poll 15 info_fetched; } ||
  e2e_fail reach-contacts.png "the friends button showed no contact panel with alice"
e2e_settled "$main" || true
shot reach-contacts.png

# A double click on alice's row (the panel's first) opens the chat window.
e2e_step "the one-to-one chat window with alice"
before=$(windows)
xdotool mousemove --window "$main" 100 $((32 + 63 + 111 + 24 + 15)) click --repeat 2 --delay 80 1
poll 10 came_up || { xdotool mousemove --window "$main" 100 $((32 + 63 + 111 + 24 + 15)) click --repeat 2 --delay 80 1; poll 10 came_up; } ||
  e2e_fail reach-chat.png "a double click on alice's row opened no chat window"
chat=$new
e2e_wait_painted "$chat" "the chat window"
e2e_settled "$chat" || true
shot reach-chat.png
close_window "$chat" "the chat window" 319 363  # its 关闭

# The hall's home page lists every seeded room; each link enters its room.
# The ten-seat room (style 3) comes in a window of its own over the main
# frame: it is entered last, and its step waits for its game page.
e2e_step "the hall's room links"
poll 30 click_link lobby.html "roomid=2001&" || e2e_fail reach-lobby.png "the hall's home page has no room links"
for id in 2001 3001 2002 4002 3005 4003; do
  e2e_step "room $id"
  [ "$id" = 2001 ] || poll 20 click_link lobby.html "roomid=$id&" || e2e_fail reach-lobby.png "no link of room $id"
  poll 30 grep -q "user 10010 entered room $id" "$work/service.log" || e2e_fail "reach-room-$id.png" "room $id not entered"
  # The first room shows a new member's room guide, which steps on by itself.
  [ "$id" != 2001 ] || e2e_wait_room_guide_closed
  # (The room's clock and speaker bar move: its picture never holds still.)
  e2e_wait_panes "登录房间成功" || e2e_fail "reach-room-$id.png" "room $id's panes never showed the login's system tip"
  shot "reach-room-$id.png"
  # The performance room: its user menus offer the performance microphone,
  # and walker's own, its deputy owner's, to step down (its first rows:
  # walker and three simulated members).
  if [ "$id" = 4003 ]; then
    eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)")"
    user_menus reach-usermenu-4003.png 102 122 142 162
  fi
  [ "$id" = 2001 ] || continue

  # The gift panel: its rose, clicked with no recipient chosen, gets the
  # room's refusal line (places follow the main frame, whose top left corner
  # is at (128, 18) when placed as usual).
  e2e_step "the gift panel's answer to a click on its rose"
  eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)")"
  xdotool mousemove $((X + 800)) $((Y + 400)) click 1
  e2e_wait_panes "您赠送的对象不在房间" || e2e_fail reach-gifts.png "a click on a gift of the panel did not reach the room"
  shot reach-gifts.png

  # The user menu on walker himself and on the members of the list (guests
  # get the short menu, registered members the whole); then the chat
  # settings menu of the tool bar's 屏蔽 button.
  user_menus reach-usermenu.png
  e2e_step "the chat settings menu"
  before=$(windows)
  xdotool mousemove $((X + 702 - 128)) $((Y + 653 - 30)) sleep 0.3 click 1
  if poll 5 menu_up; then close_menu; else echo "the 屏蔽 button opened no menu"; fi

  # The bag: the room's bottom bar's 包裹 button opens it.
  e2e_step "the bag from the 包裹 button"
  before=$(windows)
  # A skinned button takes a click once the pointer is over it. The bar
  # lies along the frame's bottom edge (a click 730 pixels below its top
  # missed the button by a pixel in a 740-pixel frame).
  xdotool mousemove $((X + 407)) $((Y + HEIGHT - 22)) sleep 0.3 click 1
  poll 5 came_up || { xdotool mousemove $((X + 400)) $((Y + HEIGHT - 20)) sleep 0.3 click 1; poll 5 came_up; } ||
    e2e_fail reach-bag.png "the 包裹 button opened no bag"
  bag=$new
  e2e_wait_painted "$bag" "the bag"
  e2e_settled "$bag" || true
  shot reach-bag.png
  close_window "$bag" "the bag"
done

# The system settings from the caption's settings button (the fifth from
# the right, 30 pixels each, 5 from the edge), then the personal settings
# from its 个人设置 button.
e2e_step "the system settings"
frame=$(e2e_main_window)
eval "$(xdotool getwindowgeometry --shell "$frame")"
xdotool mousemove $((X + WIDTH - 140)) $((Y + 17)) click 1
poll 20 e2e_shown "系统设置" || e2e_fail reach-settings.png "the system settings did not open"
settings=$(xdotool search --onlyvisible --name "系统设置" | head -1)
e2e_wait_painted "$settings" "the system settings"
shot reach-settings.png
e2e_step "the personal settings from 个人设置"
xdotool mousemove --window "$settings" 58 358 click 1
poll 20 e2e_shown "^个人设置" || { xdotool mousemove --window "$settings" 58 358 click 1; poll 20 e2e_shown "^个人设置"; } ||
  e2e_fail reach-usersettings.png "个人设置 opened no personal settings"
user=$(xdotool search --onlyvisible --name "^个人设置" | head -1)
e2e_wait_painted "$user" "the personal settings"
e2e_settled "$user" || true
shot reach-usersettings.png
close_window "$user" "the personal settings"
close_window "$settings" "the system settings"

# The caption's menu button (the fourth from the right) opens the frame's
# menu: a picture of it, closed again with Escape.
e2e_step "the main frame's menu"
before=$(windows)
xdotool mousemove $((X + WIDTH - 110)) $((Y + 17)) click 1
if poll 10 menu_up; then
  e2e_wait_painted "$menu" "the main frame's menu"
  shot reach-mainmenu.png
  close_menu
else
  e2e_fail reach-mainmenu.png "the caption's menu button opened no menu"
fi

e2e_step "room 4001 (a window of its own)"
poll 20 click_link lobby.html "roomid=4001&" || e2e_fail reach-lobby.png "no link of room 4001"
poll 30 grep -q "user 10010 entered room 4001" "$work/service.log" || e2e_fail reach-room-4001.png "room 4001 not entered"
# The ten-seat room is one web page filling its window, the room's game page
# (the site value "roomgame" with the room's id). It has no chat panes, so
# none of its parts shows the login's system tip: the panes that hold it are
# those of the rooms still open behind it, and whether they still do when
# this step comes says nothing about this room.
e2e_step "room 4001's game page"
game_page_shown() { python3 "$src/scripts/lib/page_probe.py" page "$inspector" "tenseat.html?rid=4001&" "十人房游戏"; }
poll 45 game_page_shown || e2e_fail reach-room-4001.png "room 4001's window never showed its game page"
e2e_settled "$(e2e_main_window)" || true
shot reach-room-4001.png
kill -0 "$client" 2>/dev/null || e2e_fail reach-end.png "the client ended"
e2e_step "the logs' check"

status=0
MORVIA_SOURCE_DIR="$src" MORVIA_HOME="$work/home" MORVIA_OUT_DIR="$out" \
  python3 "$src/scripts/reach/reach_check.py" files "$work/morvia.log" \
  $(find "$work/home" -path '*/morvia/LOG/*' -type f 2>/dev/null) || status=1
e2e_step "the menu items and controls the program made"
MORVIA_SOURCE_DIR="$src" python3 "$src/scripts/reach/reach_check.py" built "$work/built.txt" || status=1
exit $status
