#!/usr/bin/env bash
# End to end: the keyboard never falls to the main frame by accident, where
# Escape closes every room. With openbox on the display and without a
# window manager, a member in two rooms (the performance room 4003 and 3001)
# does one act after another in room 4003 and then types a word; the word is
# looked for where it must land (the client's own snapshot of its controls),
# and where a window is up, Escape closes only that window and both rooms
# stay:
# - "p1", a click on a drawn button, "p2": the chat input reads "p1p2", for
#   the gift panel's tab 人气, the tool bar's 字体 (opening the font bar and
#   closing it), 喊话 (refused: no right), and without a window manager the
#   caption's 最小化 (which does nothing there) (roomkeys-*-buttons.png);
# - "p1", a double click on the member list's first row (the user's own: the
#   gift recipient), a click on the gift panel's 玫瑰 (the gift is sent),
#   "p2": the chat input reads "p1p2" (roomkeys-*-gift.png);
# - the face button's pop-up of the recent faces, shown while the pointer
#   rests on the button: the pointer moved off both, it goes and the next
#   word lands in the input (roomkeys-*-faces.png);
# - 发送 clicked with the input empty: the next word lands in the input;
# - 发送喇叭's composer with a word typed, the other room's tab clicked and
#   then this room's tab: the composer is back with the keyboard, the next
#   word lands in its box after the first, and Escape closes it alone
#   (roomkeys-*-horn.png);
# - the live panel up (观看直播), the other room's tab and this room's tab: the
#   panel is back without the keyboard, a word lands in the chat input
#   (roomkeys-*-live.png);
# - a click on the chat pane (a page that takes no text), the other room's
#   tab and this room's tab: a word lands in the chat input, not in the pane
#   or the drawn 观看直播 over it.
# Usage: room_keys_e2e.sh <out folder> <shots folder> <source folder> wm|plain
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3
# (or openbox and xprop for wm).
set -euo pipefail
out=$1
shots=$2
src=$3
mode=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3 xwininfo
e2e_workdir "roomkeys-$mode"
source "$src/scripts/lib/e2e_keys.sh"
keys_start_member_client
fail() { e2e_fail "e2e-roomkeys-$mode-failed.png" "$1"; }
shot() { import -display "$display" -window root "$shots/roomkeys-$mode-$1.png" || true; }
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login visitor demo1009
e2e_enter_room_from_hall "$inspector" 4003 10009 visitor || fail "room 4003 did not open"
lobby_shown() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='RoomListCtrlTree|LobbyList' >/dev/null 2>&1; }
e2e_step "the lobby (room 4003's 返回大厅)"
for _ in 1 2 3; do
  click_control tip='^返回大厅$'
  poll 10 lobby_shown && break
done
lobby_shown || fail "the lobby did not show"
e2e_enter_room_from_hall "$inspector" 3001 10009 visitor || fail "room 3001 did not open"
e2e_step "room 4003's tab"
click_tab 1
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
e2e_settled "$main" || true
none_left() { ! grep -q "user 10009 left room" "$work/service.log"; }
click_tip() { click_control --window "$main" tip="$1"; }
lines_in() { grep -c "room chat: user 10009 says a line of kind [0-9]* in room $1" "$work/service.log" || true; }
# The chat input of the room shown (the main frame's box).
input_reads() { [[ "$(control_text --window "$main" cls='RichEdit|FaceTextEdit' qt='QTextEdit')" == $1 ]]; }
# Sends what the input holds with Enter: the input is empty again.
send_input() {
  local before
  before=$(lines_in 4003)
  xdotool key Return
  said() { [ "$(lines_in 4003)" -gt "$before" ]; }
  poll 15 said || fail "Enter in room 4003's input said no line (the keyboard is at: $(where_keys))"
}
# "<word>" typed lands in the chat input after what it held: <what> for the
# message, <held> the text before.
lands_in_input() {
  local word=$1 what=$2 held=${3:-}
  xdotool type --delay 40 "$word"
  poll 5 input_reads "*$held$word*" ||
    fail "\"$word\" typed after $what did not land in the chat input (it reads \"$(control_text --window "$main" cls='RichEdit|FaceTextEdit' qt='QTextEdit')\"; the keyboard is at: $(where_keys))"
}

e2e_step "room 4003's chat input"
click_control --window "$main" cls='RichEdit|FaceTextEdit' qt='QTextEdit'
poll 5 e2e_has_keyboard "$main" || fail "a click into the chat input left the main frame without the keyboard"
lands_in_input "pzero" "a click into the input"
send_input

# ---- drawn buttons: "p1", a click, "p2" ----
# <name> <click command...>
after_button() {
  local name=$1
  shift
  e2e_step "\"p1\", $name, \"p2\""
  xdotool type --delay 40 "pone"
  poll 5 input_reads "*pone*" || fail "\"pone\" did not land in the chat input before $name"
  "$@"
  lands_in_input "ptwo" "$name" "pone"
  none_left || fail "$name closed a room"
  send_input
}
# Clicks the gift panel's tab <name> (人气 by default).
gift_tab() {
  local at name=${1:-人气}
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$main" text="^$name\$" 2>/dev/null ||
    python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$main" tip="^$name\$") || fail "no gift tab $name in the room"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
after_button "the gift panel's tab 人气" gift_tab
after_button "字体 (the font bar opened)" click_control --window "$main" id='^1503$'
after_button "字体 (the font bar closed)" click_control --window "$main" id='^1503$'
after_button "喊话 (refused)" click_control --window "$main" id='^1509$'
[ "$mode" = plain ] && after_button "the caption's 最小化" click_tip '^最小化$'
shot buttons

# ---- a gift sent to the member chosen by a double click on his row ----
# (He is the only member of the room: the user himself.)
e2e_step "the first member row double-clicked"
read -r mx my mw _ < <(python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$main" --rect cls='^CMemberPage$') ||
  fail "no member list in the room"
xdotool type --delay 40 "pone"
poll 5 input_reads "*pone*" || fail "\"pone\" did not land in the chat input before the gift"
xdotool mousemove $((mx + mw / 2)) $((my + 10)) sleep 0.3 click --repeat 2 --delay 80 1
gift_tab 热门
e2e_step "玫瑰 (热门's first gift) sent"
read -r gx gy _ < <(python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$main" --rect cls='(^|:)CGiftPage$') ||
  fail "no gift page in the room"
gave() { grep -q "10009 gave 1 x gift 1001 to" "$work/service.log"; }
xdotool mousemove $((gx + 23)) $((gy + 25)) sleep 0.3 click 1
poll 10 gave || fail "玫瑰 clicked sent no gift"
e2e_settled "$main" || true
shot gift
lands_in_input "ptwo" "玫瑰 sent after a double click on a member row" "pone"
none_left || fail "the gift closed a room"
send_input

e2e_step "the face button's hover pop-up"
before=$(e2e_client_windows)
at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$main" id='^1506$') || fail "no face button in the room"
# shellcheck disable=SC2086
xdotool mousemove $at
# (Its grid is empty for a user who chose no face yet: it may not count as painted.)
recent=""
recent_up() { recent=$(comm -13 <(echo "$before") <(e2e_client_windows) | head -1); [ -n "$recent" ]; }
poll 10 recent_up || fail "the pointer on the face button showed no pop-up"
shot faces
e2e_step "the pointer off the face button and its pop-up"
at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$main" cls='RichEdit|FaceTextEdit' qt='QTextEdit') ||
  fail "no chat input"
# shellcheck disable=SC2086
xdotool mousemove $at
recent_gone() { ! e2e_client_windows | grep -qx "$recent"; }
poll 10 recent_gone || fail "the faces pop-up stayed up after the pointer left it"
lands_in_input "pface" "the faces pop-up the pointer left"
none_left || fail "the faces pop-up closed a room"
send_input

e2e_step "发送 with the input empty"
click_control --window "$main" id='^1102$'
lands_in_input "pempty" "a click on 发送 with the input empty"
send_input

# ---- the horn composer shown again with its room ----
e2e_step "发送喇叭"
before=$(e2e_client_windows)
click_tip '发送喇叭'
e2e_wait_new_window "$before" 15 "the horn composer" window || fail "发送喇叭 opened no composer"
horn=$popup
poll 5 e2e_has_keyboard "$horn" || fail "the horn composer did not take the keyboard (it is at $(xdotool getwindowfocus))"
horn_reads() { [[ "$(control_text --window "$horn" qt='QTextEdit')" == $1 ]]; }
xdotool type --delay 40 "hornone"
poll 5 horn_reads "*hornone*" || fail "\"hornone\" did not land in the composer (the keyboard is at: $(where_keys))"
e2e_step "room 3001's tab, then room 4003's"
click_tab 2
gone() { ! e2e_client_windows | grep -qx "$horn"; }
poll 10 gone || fail "the composer stayed up over room 3001"
click_tab 1
back() { e2e_client_windows | grep -qx "$horn"; }
poll 10 back || fail "the composer did not come back with room 4003"
xdotool type --delay 40 "horntwo"
poll 5 horn_reads "*hornonehorntwo*" ||
  fail "\"horntwo\" typed with the composer back did not land in its box after \"hornone\" (it reads \"$(control_text --window "$horn" qt='QTextEdit')\"; the keyboard is at: $(where_keys))"
shot horn
xdotool key Escape
poll 10 gone || fail "Escape did not close the composer"
none_left || fail "Escape in the composer closed a room"
lands_in_input "phorn" "the composer's Escape"
send_input

# ---- the live panel shown again with its room ----
e2e_step "观看直播"
panel=""
# The live panel (房间直播, its title drawn by itself): the client's 362 x 342 window.
live_panel() {
  local w WINDOW X Y WIDTH HEIGHT SCREEN
  for w in $(e2e_client_windows); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [ "$WIDTH" = 362 ] && [ "$HEIGHT" = 342 ] && { echo "$w"; return 0; }
  done
  return 1
}
panel_up() { panel=$(live_panel) && [ -n "$panel" ]; }
# (Room 4003 shows its idle panel as it is entered; 观看直播 shows it again.)
panel_up || click_control --window "$main" id='^102$' tip='^$'
poll 10 panel_up || fail "观看直播 showed no live panel"
click_control --window "$main" cls='RichEdit|FaceTextEdit' qt='QTextEdit'
e2e_step "room 3001's tab, then room 4003's, the live panel up"
click_tab 2
panel_gone() { ! e2e_client_windows | grep -qx "$panel"; }
poll 10 panel_gone || fail "the live panel stayed up over room 3001"
click_tab 1
poll 10 panel_up || fail "the live panel did not come back with room 4003"
e2e_settled "$main" || true
e2e_has_keyboard "$main" || fail "the live panel shown again with its room took the keyboard (it is at $(xdotool getwindowfocus), the panel $panel)"
lands_in_input "plive" "room 4003's tab with its live panel"
shot live
send_input

# ---- the chat pane clicked, then the room shown again with its tab ----
e2e_step "room 4003's chat pane clicked, then room 3001's tab and room 4003's"
click_control --window "$main" id='^7306$' qt='QWebEngineView'
click_tab 2
e2e_settled "$main" || true
click_tab 1
e2e_settled "$main" || true
lands_in_input "ppane" "room 4003's tab taken again after a click on its chat pane"
send_input
none_left || fail "a room was left"
kill -0 "$client" 2>/dev/null || fail "the client ended"
echo "room keys ($mode): after each drawn button, an empty 发送, the composer, the live panel and the clicked chat pane shown again with their room, the next word landed where it was typed, and Escape closed only the composer"
