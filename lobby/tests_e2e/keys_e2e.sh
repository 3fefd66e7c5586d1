#!/usr/bin/env bash
# End to end: where the keyboard goes and which window is on top, by clicks
# and keys only, with a window manager (openbox) on the display or without
# one; typed text is looked for where it landed. The visitor (a member here)
# is in two rooms
# (2001 and 2002, the second entered by a click on the hall home page's
# link).
# - Room 2002 just shown: a line typed at once and Enter is said there.
# - Two rooms: a click on 2001's tab, a click into 2001's chat input, a
#   click on 2002's tab; a line typed then and
#   Enter are 2002's and only 2002's (the service logs which room said it),
#   with the keyboard in the main frame (keys-rooms.png). Then the lobby's
#   tab: a line typed and Enter go to no room; 2002's tab clicked right
#   after: a line typed is said in 2002.
# - With the main frame maximised (with openbox), the room tree's 棋牌游戏
#   double-clicked: its setup dialog comes above the main frame in the
#   stacking order, with the keyboard (keys-gamesetup.png); Escape closes it
#   and no room. The same for 幸运转盘's download dialog
#   (keys-appdownload.png); the game browser it installs comes above the
#   frame, and so does its game window when 幸运转盘 is double-clicked again,
#   with the keyboard (keys-game-installed.png); Escape ends the game and
#   no room, and the main frame has the keyboard again.
# - Back in room 2002: 发送喇叭 opens the horn composer with the keyboard;
#   a word typed lands in its box and Escape closes it, the room stays, and
#   the next line typed is said in the room (keys-horn.png). The menu beside
#   the send button's 编辑快速回复内容: the same (keys-quickreply.png). The
#   public view's 贵族礼物 of room 2001 (its tab clicked): the nobility bar,
#   where a count typed at once replaces the 1 of its count box
#   (keys-nobility.png).
# - A line sent by a click on 发送, then two more typed and sent by Enter
#   without touching the mouse: all three are said.
# - The lobby's 贝壳 twice: two page windows; Escape another program sends
#   straight to the upper one closes it only, no room (keys-sent.png); Escape
#   in the main frame then closes both rooms, and the hall's link enters
#   room 2001 again (keys-entered-again.png).
# The places of the controls come from the client's own snapshot of them
# (MORVIA_WALK_LEDGER), which also tells the texts of the boxes.
# Usage: keys_e2e.sh <out folder> <shots folder> <source folder> wm|plain
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3
# (or openbox and xprop for wm).
set -euo pipefail
out=$1
shots=$2
src=$3
mode=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3 xwininfo
e2e_workdir "keys-$mode"
source "$src/scripts/lib/e2e_keys.sh"
reach="$work/reach.ledger"
keys_start_member_client MORVIA_REACH_LEDGER="$reach"
fail() { e2e_fail "e2e-keys-$mode-failed.png" "$1"; }
shot() { import -display "$display" -window root "$shots/keys-$mode-$1.png" || true; }
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login visitor demo1009
e2e_enter_room_from_hall "$inspector" 2001 10009 visitor || fail "the first room did not open"
none_left() { ! grep -q "user 10009 left room" "$work/service.log"; }
lines_in() { grep -c "room chat: user 10009 says a line of kind [0-9]* in room $1" "$work/service.log" || true; }
# The hall home page's link of room <room>, clicked with the mouse where the
# page shows it (the hall's web view is the client's widest page).
click_hall_link() {
  local link view
  e2e_step "the hall's link of room $1 on the screen"
  link=$(python3 "$src/scripts/lib/page_probe.py" eval "$inspector" lobby.html \
    "(() => { const a = document.querySelector('a[href*=\"roomid=$1&\"]'); if (!a) return '';
      a.scrollIntoView({block: 'center'}); const r = a.getBoundingClientRect();
      return Math.round(r.left + Math.min(r.width / 2, 20)) + ' ' + Math.round(r.top + r.height / 2); })()" 2>/dev/null) ||
    return 1
  [ -n "$link" ] || return 1
  view=$(python3 - "$ledger" "$src" <<'PY'
import sys
sys.path.insert(0, sys.argv[2] + "/scripts/lib")
import e2e_control
controls = e2e_control.snapshot(sys.argv[1]) or []
views = [c for c in controls if c.get("kind") == "control" and ("WebEngine" in c.get("qt", "") or "Html" in c.get("cls", ""))]
if views:
    v = max(views, key=lambda c: int(c["w"]) * int(c["h"]))
    print(v["x"], v["y"])
PY
)
  [ -n "$view" ] || return 1
  read -r vx vy <<<"$view"
  read -r lx ly <<<"$link"
  xdotool mousemove $((vx + lx)) $((vy + ly)) click 1
}
entered_2002() { grep -q "user 10009 entered room 2002" "$work/service.log"; }
lobby_shown() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='RoomListCtrlTree|LobbyList' >/dev/null 2>&1; }
e2e_step "the lobby (room 2001's 返回大厅)"
for _ in 1 2 3; do
  click_control id='^102$'
  poll 10 lobby_shown && break
done
lobby_shown || fail "the lobby did not show"
for _ in 1 2 3; do
  click_hall_link 2002 || true
  poll 15 entered_2002 && break
done
entered_2002 || fail "a click on the hall's link did not enter room 2002"
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || fail "room 2002's panes never showed the login's system tip"
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
e2e_settled "$main" || true
e2e_step "a line typed at once in room 2002, shown by the hall's link"
before_2002=$(lines_in 2002)
xdotool type --delay 30 "keys zero"
xdotool key Return
said_in_2002() { [ "$(lines_in 2002)" -gt "$before_2002" ]; }
poll 15 said_in_2002 || fail "a line typed in room 2002 just entered from the hall's page was not said (the keyboard is at: $(where_keys))"

# ---- two rooms and their tabs ----
e2e_step "2001's tab"
click_tab 1
e2e_step "a click into 2001's chat input"
click_control cls='RichEdit|FaceTextEdit' qt='QTextEdit'
poll 5 e2e_has_keyboard "$main" || fail "a click into the chat input left the main frame without the keyboard"
e2e_step "2002's tab"
click_tab 2
e2e_settled "$main" || true
before_2001=$(lines_in 2001)
before_2002=$(lines_in 2002)
e2e_step "a line typed and Enter in room 2002"
xdotool type --delay 30 "keys one"
xdotool key Return
poll 15 said_in_2002 || fail "the line typed after 2002's tab was not said in room 2002"
[ "$(lines_in 2001)" = "$before_2001" ] || fail "the line typed after 2002's tab was said in room 2001, which is hidden"
shot rooms

e2e_step "back to the lobby (a tab's 返回大厅)"
click_control id='^102$'
poll 10 lobby_shown || fail "the lobby did not show"
e2e_settled "$main" || true
all_lines() { grep -c "room chat: user 10009 says" "$work/service.log" || true; }
before_all=$(all_lines)
xdotool type --delay 30 "keys two"
xdotool key Return
poll 3 eval '[ "$(all_lines)" -gt "$before_all" ]' && fail "a line typed in the lobby was said in a room"
none_left || fail "a key in the lobby closed a room"
e2e_step "2002's tab right after 返回大厅"
click_tab 2
before_2002=$(lines_in 2002)
xdotool type --delay 30 "keys tab"
xdotool key Return
poll 15 said_in_2002 || fail "a line typed after 2002's tab, clicked from the lobby, was not said in room 2002 (the keyboard is at: $(where_keys))"
e2e_step "back to the lobby again"
click_control id='^102$'
poll 10 lobby_shown || fail "the lobby did not show"
e2e_settled "$main" || true

# ---- windows opened by the lobby: above the main frame, with the keyboard ----
# The stacking order from the bottom up: the window manager's list, or the
# screen's own windows without one.
stacking() {
  if [ "$mode" = wm ]; then
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | while read -r id; do printf '%d\n' "$id"; done
  else
    # xwininfo lists the top first.
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | tac | while read -r id; do printf '%d\n' "$id"; done
  fi
}
above_main() {
  local order w m
  order=$(stacking)
  w=$(echo "$order" | grep -nx "$1" | cut -d: -f1 | tail -1)
  m=$(echo "$order" | grep -nx "$main" | cut -d: -f1 | tail -1)
  [ -n "$w" ] && [ -n "$m" ] && [ "$w" -gt "$m" ]
}
maximised() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" -ge 1200 ] && [ "$HEIGHT" -ge 700 ]
}
# (Without a window manager nobody maximises: the frame stays as it is.)
if [ "$mode" = wm ] && ! maximised; then
  e2e_step "the main frame maximised (its caption's 最大化)"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove --window "$main" $((WIDTH - 50)) 17 click 1
  poll 10 maximised || fail "the main frame did not maximise"
fi
e2e_settled "$main" || true
# Opened by a double click on a row of the tree (its first click opens it,
# the second lands on the tree); <what> <row y> <name pattern>.
lobby_window_on_top() {
  local what=$1 y=$2 name=$3 close=${5:-Escape} w=""
  e2e_step "$what from the room tree"
  found() { w=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1 || true); [ -n "$w" ]; }
  for _ in 1 2 3; do
    xdotool mousemove --window "$main" 62 "$y" click --repeat 2 --delay 80 1
    poll 10 found && break
  done
  [ -n "$w" ] || fail "$what did not open"
  e2e_wait_painted "$w" "$what"
  e2e_step "$what above the main frame"
  poll 5 above_main "$w" || fail "$what is beneath the main frame (stacking from the bottom: $(stacking | tr '\n' ' '), main $main, $what $w)"
  e2e_step "$what with the keyboard"
  poll 5 e2e_has_keyboard "$w" || fail "$what did not take the keyboard (it is at $(xdotool getwindowfocus))"
  sleep 0.5  # what a late second press would do
  e2e_has_keyboard "$w" || fail "$what lost the keyboard to the second press of the double click"
  above_main "$w" || fail "$what went beneath the main frame with the second press of the double click"
  shot "$4"
  [ "$close" = Escape ] || return 0
  xdotool key Escape
  gone() { ! xdotool search --onlyvisible --name "$name" 2>/dev/null | grep -qx "$w"; }
  poll 10 gone || fail "Escape did not close $what"
  none_left || fail "Escape in $what closed a room"
}
lobby_window_on_top "棋牌游戏's setup dialog" 362 "^kvgame$" gamesetup
# The download runs on: the game browser it installs comes up above the
# main frame too (another program, raised by the lobby), and is closed.
lobby_window_on_top "幸运转盘's download dialog" 327 "^本地视频秀$" appdownload keep
game=""
game_up() { game=$(xdotool search --onlyvisible --name "^Quillet - 幸运转盘$" 2>/dev/null | head -1 || true); [ -n "$game" ]; }
e2e_step "the game browser's window"
poll 40 game_up || fail "the game browser showed no game window"
e2e_wait_painted "$game" "the game window"
e2e_step "the game window above the main frame"
poll 10 above_main "$game" || fail "the game window is beneath the main frame (stacking from the bottom: $(stacking | tr '\n' ' '), main $main, game $game)"
shot game
# 退出游戏, the button along the bottom of the 480 x 300 window.
e2e_step "the game's 退出游戏"
unwatched() { grep -q "lobby: the game window [0-9a-f]* is gone" "$work/morvia.log"; }
e2e_click_until "$game" 240 278 unwatched || fail "退出游戏 did not close the game window"
none_left || fail "the game closed a room"
# Installed now: a double click on 幸运转盘 starts the game at once.
e2e_step "幸运转盘 double-clicked with the game browser installed"
game=""
for _ in 1 2 3; do
  xdotool mousemove --window "$main" 62 327 click --repeat 2 --delay 80 1
  poll 20 game_up && break
done
[ -n "$game" ] || fail "a double click on 幸运转盘 started no game"
e2e_wait_painted "$game" "the game window"
sleep 0.5
poll 10 above_main "$game" || fail "the game window double-clicked open is beneath the main frame (stacking from the bottom: $(stacking | tr '\n' ' '), main $main, game $game)"
poll 5 e2e_has_keyboard "$game" || fail "the game window double-clicked open did not take the keyboard (it is at $(xdotool getwindowfocus))"
shot game-installed
e2e_step "Escape in the game window"
xdotool key Escape
game_gone() { ! xdotool search --onlyvisible --name "^Quillet - 幸运转盘$" 2>/dev/null | grep -qx "$game"; }
poll 10 game_gone || fail "Escape did not close the game window"
none_left || fail "Escape in the game window closed a room"
# The keyboard comes back to the main frame, not left with nobody until a
# click (without a window manager nothing else hands it on).
e2e_step "the keyboard back at the main frame after the game"
poll 5 e2e_has_keyboard "$main" ||
  fail "the keyboard did not come back to the main frame once the game window closed (it is at $(xdotool getwindowfocus))"

# ---- the room's own windows ----
e2e_step "2002's tab again"
click_tab 2
e2e_settled "$main" || true
# A window a control of the room opens takes the keyboard: keys typed land
# in it and Escape closes it, no room. <what> <picture> <opening command...>;
# what is typed is $typed ("keys three" unless set), looked for in the
# window's controls as the pattern $landed_as (the words anywhere unless set).
window_takes_keys() {
  local what=$1 picture=$2 before opened words=${typed:-keys three} pattern=${landed_as:-keys three}
  shift 2
  e2e_step "$what"
  before=$(e2e_client_windows)
  "$@"
  e2e_wait_new_window "$before" 15 "$what opened" window || fail "no $what opened"
  opened=$popup
  e2e_step "$what with the keyboard"
  poll 5 e2e_has_keyboard "$opened" || fail "$what did not take the keyboard (it is at $(xdotool getwindowfocus))"
  poll 5 above_main "$opened" || fail "$what is beneath the main frame"
  xdotool type --delay 30 "$words"
  landed() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$opened" text="$pattern" >/dev/null 2>&1; }
  poll 5 landed || fail "\"$words\" typed as $what opened did not land in its box as $pattern (the keyboard is at: $(where_keys))"
  shot "$picture"
  xdotool key Escape
  closed() { ! e2e_client_windows | grep -qx "$opened"; }
  poll 10 closed || fail "Escape did not close $what"
  none_left || fail "Escape in $what closed a room"
  poll 5 e2e_has_keyboard "$main" || fail "closing $what left the keyboard elsewhere than the main frame"
  e2e_step "a line typed after $what closed"
  local room=${keys_room:-2002} before
  before=$(lines_in "$room")
  xdotool type --delay 30 "keys four"
  xdotool key Return
  said_again() { [ "$(lines_in "$room")" -gt "$before" ]; }
  poll 15 said_again || fail "the line typed after $what closed was not said in room $room (the keyboard is at: $(where_keys))"
}
horn_button() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" tip='发送喇叭' 2>/dev/null ||
    python3 "$src/scripts/lib/e2e_control.py" "$ledger" text='发送喇叭') || fail "no 发送喇叭 button in the room"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
window_takes_keys "发送喇叭" horn horn_button
quick_reply_editor() {
  local menu_before from
  from=$(wc -l <"$reach" 2>/dev/null || echo 0)
  menu_before=$(e2e_client_windows)
  click_control id='^1103$'
  e2e_wait_new_window "$menu_before" 10 "the menu beside the send button" menu ||
    fail "the menu beside the send button did not open"
  e2e_menu_choose "$reach" "$from" 32915
  # Off the chat input: the input given the keyboard back while the pointer
  # rests on it asks a guest to register (as a click into it does).
  xdotool mousemove 2 2
}
window_takes_keys "编辑快速回复内容" quickreply quick_reply_editor
# In room 2001 (2002 is a game room, without a public view): the public
# view's 贵族礼物 (shown while the pointer is over the view) opens the
# nobility bar: a count typed at once replaces the 1 of its count box, and
# Escape closes the bar as it does a dialog.
e2e_step "2001's tab"
click_tab 1
e2e_settled "$main" || true
nobility_bar() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='PublicViewPanel') || fail "no public view in the room"
  # shellcheck disable=SC2086
  xdotool mousemove $at
  button_shown() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" id='^7310$' >/dev/null 2>&1; }
  poll 10 button_shown || fail "the pointer over the public view showed no 贵族礼物"
  click_control id='^7310$'
}
typed=7 landed_as='^7$' keys_room=2001 window_takes_keys "贵族礼物" nobility nobility_bar
e2e_step "2002's tab once more"
click_tab 2
e2e_settled "$main" || true

# ---- three lines in a row: by the send button, then by Enter ----
e2e_step "a click into 2002's chat input"
click_control cls='RichEdit|FaceTextEdit' qt='QTextEdit'
before_2002=$(lines_in 2002)
xdotool type --delay 30 "line one"
e2e_step "a click on 发送"
click_control id='^1102$'
poll 15 said_in_2002 || fail "a click on 发送 did not say the line typed"
for n in two three; do
  e2e_step "line $n typed and Enter, the mouse untouched"
  before_2002=$(lines_in 2002)
  xdotool type --delay 30 "line $n"
  xdotool key Return
  poll 15 said_in_2002 || fail "line $n, typed after a line sent by 发送, was not said (the keyboard is at: $(where_keys))"
done
# ---- a key another program sends straight to one window ----
# The lobby's 贝壳 clicked twice opens two page windows of the client (no
# browser on this desktop). Escape sent to the upper one by another program
# (xdotool's key to a window) closes that window only: the lower one and
# both rooms stay (keys-sent.png). Then Escape in the main frame closes
# both rooms, and the hall's link still enters a room.
e2e_step "the lobby, for its 贝壳"
click_control id='^102$'
poll 10 lobby_shown || fail "the lobby did not show"
e2e_settled "$main" || true
charm=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" id='^1133$') || fail "no 贝壳 in the lobby"
page_window() {
  local before
  before=$(e2e_client_windows)
  # shellcheck disable=SC2086
  xdotool mousemove $charm click 1
  e2e_wait_new_window "$before" 20 "a page window from 贝壳 ($1)" window || fail "贝壳 opened no page window ($1)"
  e2e_wait_painted "$popup" "the page window ($1)"
}
page_window first
lower=$popup
# The page window lies over 贝壳: the main frame is brought up again.
xdotool windowraise "$main"
page_window second
upper=$popup
e2e_step "Escape sent to the upper page window"
# The window goes on the press: xdotool's release, sent to it, may then
# find it gone and end with the display's error. Whether the press did its
# work is what the waits below look at.
xdotool key --window "$upper" Escape || true
window_gone() { ! e2e_client_windows | grep -qx "$1"; }
poll 10 window_gone "$upper" || fail "Escape sent to the upper page window did not close it"
sleep 1  # what a key taken by another window would do meanwhile
e2e_client_windows | grep -qx "$lower" || fail "Escape sent to the upper page window closed the lower one too"
none_left || fail "Escape sent to a page window closed a room"
shot sent
e2e_step "Escape sent to the lower page window, the one left"
xdotool key --window "$lower" Escape || true
poll 10 window_gone "$lower" || fail "Escape sent to the lower page window did not close it"
sleep 2
none_left || fail "Escape sent to the last page window closed a room"
# xdotool pressed Escape for the upper window as typed (it had the
# keyboard) and released it by a sent event once that window was gone: the
# server still holds the key down and repeats it, in the main frame, which
# must hear none of it (the rooms stayed). Let go of it, as the user would.
xdotool keyup Escape
e2e_step "Escape in the main frame: every room closes"
click_tab 2
e2e_settled "$main" || true
xdotool key Escape
rooms_left() { [ "$(grep -c "user 10009 left room" "$work/service.log" || true)" -ge 2 ]; }
poll 15 rooms_left || fail "Escape in the main frame did not close both rooms"
poll 10 lobby_shown || fail "the lobby did not show once the rooms closed"
entered_2001_again() { [ "$(grep -c "user 10009 entered room 2001" "$work/service.log" || true)" -ge 2 ]; }
for _ in 1 2 3; do
  click_hall_link 2001 || true
  poll 15 entered_2001_again && break
done
entered_2001_again || fail "the hall's link entered no room after Escape closed the rooms"
shot entered-again
kill -0 "$client" 2>/dev/null || fail "the client ended"
echo "keys ($mode): a room shown took the keys in its input; the line went to the room shown only; the lobby's windows double-clicked open came above the frame with the keyboard; the room's editors took the keys in their box and their Escape gave them back to the input; three lines went in a row"
