#!/usr/bin/env bash
# End to end: Escape in the main frame, by clicks and keys only. The visitor
# is in two rooms (2001, entered by the lobby itself, and 2002, entered from
# the hall's home page; 2002 is shown).
# - First, in room 2001 alone: the desktop has no browser, so the room's VIP
#   link (the toolbar's 充值、购买VIP) opens a page window of the client, and
#   Escape closes it (page-window.png before). The gift panel's 积分兑换 opens
#   one too, and its own 关闭 closes it (page-window-points.png before). No
#   room closes. (For the visitor both lead to the registration page.)
# - A click into the chat input, then on the chat target box: its list (大家)
#   opens, and Escape closes the list only (escape-targets.png).
# - The face button: the face picker opens, and Escape closes it only
#   (escape-faces.png).
# - The main frame's menu (菜单选项) takes its own Escape.
# - A click on the member list, then Escape: both rooms close, one after the
#   other, and the lobby shows again (escape-lobby.png).
# The places of the controls come from the client's own snapshot of them
# (MORVIA_WALK_LEDGER), not from offsets on the screen.
# Usage: escape_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir escape
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger"
fail() { e2e_fail e2e-escape-failed.png "$1"; }
e2e_visitor_enters_room "$shots/e2e-escape-failed.png"
e2e_wait_room_guide_closed
left() { grep -q "user 10009 left room $1" "$work/service.log"; }
none_left() { ! grep -q "user 10009 left room" "$work/service.log"; }
# Clicks the control whose snapshot fields match (see e2e_control.py).
click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" "$@") || fail "no control $* in the client"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

# A page window of the client, opened by a click on a control: the new
# window wider than a tip or a menu, painted. Sets $page. <what> <control
# fields...>
page_window_opens() {
  local what=$1 before
  shift
  e2e_step "$what"
  before=$(e2e_client_windows)
  click_control "$@"
  page_came() { e2e_large_window_came "$before" && e2e_painted "$new"; }
  poll 30 page_came || fail "$what opened no page window"
  page=$new
  grep -q "web page: no system browser" "$work/morvia.log" || fail "$what: the client did not say it opens its own window"
}
page_gone() { ! e2e_client_windows | grep -qx "$page"; }
page_window_opens "the room's VIP link (充值、购买VIP)" tip='购买VIP'
e2e_settled "$page" || true
import -display "$display" -window root "$shots/page-window.png"
e2e_step "Escape in the VIP page window"
poll 10 e2e_has_keyboard "$page" || fail "the VIP page window did not take the keyboard"
xdotool key Escape
poll 10 page_gone || fail "Escape did not close the VIP page window"
none_left || fail "Escape in the page window closed a room"
page_window_opens "the gift panel's 积分兑换" text='^积分兑换$'
e2e_settled "$page" || true
import -display "$display" -window root "$shots/page-window-points.png"
e2e_step "the page window's own 关闭"
click_control xwin="^$page\$" tip='^关闭$'
poll 10 page_gone || fail "the page window's 关闭 did not close it"
none_left || fail "the page window's 关闭 closed a room"

e2e_enter_room_from_hall "$inspector" 2002 10009 visitor || fail "the second room did not open"
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
e2e_settled "$main" || true

e2e_step "a click into the chat input"
click_control cls='RichEdit|FaceTextEdit' qt='QTextEdit'
poll 5 e2e_has_keyboard "$main" || fail "a click into the chat input left the main frame without the keyboard"

# A click on a control opens a pop-up over the room; Escape closes it and no
# room. <what> <picture> <control fields...>
popup_takes_escape() {
  local what=$1 picture=$2 before opened
  shift 2
  e2e_step "$what"
  before=$(e2e_client_windows)
  click_control "$@"
  e2e_wait_new_window "$before" 15 "$what opened" || fail "no $what opened"
  opened=$popup
  import -display "$display" -window root "$shots/$picture"
  xdotool key Escape
  popup_gone() { ! e2e_client_windows | grep -qx "$opened"; }
  poll 10 popup_gone || fail "Escape did not close $what"
  none_left || fail "Escape in $what closed a room"
}
popup_takes_escape "the chat target's list (大家)" escape-targets.png cls='ComBoxEx'
popup_takes_escape "the face picker" escape-faces.png id='^1506$'

eval "$(xdotool getwindowgeometry --shell "$main")"
# The menu button (菜单选项) is the fourth caption button from the right.
e2e_step "the main frame's menu"
before=$(e2e_client_windows)
xdotool mousemove --window "$main" $((WIDTH - 110)) 17 click 1
e2e_wait_new_window "$before" 10 "the main frame's menu" menu || fail "the menu button opened no menu"
menu=$popup
e2e_step "Escape in the open menu"
xdotool key Escape
menu_gone() { ! e2e_client_windows | grep -qx "$menu"; }
poll 10 menu_gone || fail "Escape did not close the menu"
none_left || fail "Escape in the menu closed a room"

e2e_step "a click on the member list, then Escape"
click_control cls='Member'
xdotool key Escape
poll 20 left 2002 || fail "Escape did not close room 2002"
poll 20 left 2001 || fail "Escape did not close room 2001"
kill -0 "$client" 2>/dev/null || fail "the client ended"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/escape-lobby.png"
echo "escape: the list, the face picker, the menu and the VIP page window took their own Escape; 积分兑换's page window closed by its 关闭; the next Escape closed both rooms"
