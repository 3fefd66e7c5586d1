#!/usr/bin/env bash
# End to end, by keys: Enter on a room of the lobby's room tree and Tab in
# the horn composer, with a window manager (openbox) on the display or
# without one; where the keys went is read from the client's own snapshot
# of its controls (MORVIA_WALK_LEDGER), which also tells the boxes' texts.
# - The tree's first category opened and its first room chosen by keys,
#   Enter enters that room (no click on the row).
# - 发送喇叭 opens the horn composer with the keyboard in its box; a word
#   typed lands there; Tab moves the keyboard on to the composer's next
#   control and types no tab into the box; Shift+Tab brings it back, the
#   rest typed lands after the word, and Enter sends the horn, whose text is
#   the two parts with nothing between (tabkeys-<mode>-horn.png).
# - 系统设置: Tab reaches the basic page's drawn checks; the voice page's
#   media wizard: Tab reaches 下一步 (tabkeys-<mode>-wizard-next.png), Space
#   goes to the speaker step, Tab reaches 完成 and Enter closes the wizard.
# Usage: tab_keys_e2e.sh <out folder> <shots folder> <source folder> wm|plain
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3
# (or openbox for wm).
set -euo pipefail
out=$1
shots=$2
src=$3
mode=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3 xwininfo
e2e_workdir "tabkeys-$mode"
# The visitor of the other runs, a member here with coins for a horn, who
# stays in the lobby after the sign-in (no room of its own to enter).
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10009, "account": "visitor", "password_md5": "'"$(printf demo1009 | md5sum | cut -c1-32)"'", "nickname": "访客", "level": 100, "coins": 30000},|' \
  -e 's|"site_values": {|"site_values": {\n    "GuestSpeakTimeLimit": "0", "RegSpeakTimeLimit": "0",|' \
  "$src/service/data/seed.json" >"$work/seed.json"
grep -q '"访客", "level": 100, "coins": 30000' "$work/seed.json" ||
  { echo "the seed changed: the visitor is not made a member with coins"; exit 1; }
e2e_start_service "$work/seed.json"
e2e_start_xvfb
[ "$mode" = wm ] && { e2e_start_wm || exit 1; }
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger"
fail() { e2e_fail "e2e-tabkeys-$mode-failed.png" "$1"; }
shot() { import -display "$display" -window root "$shots/tabkeys-$mode-$1.png" || true; }
# The control that has the keyboard, from the client's snapshot: its id,
# classes and text.
where_keys() {
  python3 "$src/scripts/lib/e2e_control.py" "$ledger" --focus >/dev/null 2>&1 || { echo "no control"; return 0; }
  grep "^focus" "$ledger.snap" | cut -f3-6,15 | tr '\t' ' '
}
keys_in() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --focus "$@" >/dev/null 2>&1; }

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login visitor demo1009
signed_in() { grep -q "user 10009 signed in" "$work/service.log"; }
poll 30 signed_in || fail "the visitor did not sign in"
e2e_step "the main frame after the sign-in"
main=""
main_up() { main=$(e2e_main_window); [ -n "$main" ] && e2e_painted "$main"; }
poll 20 main_up || fail "no main frame after the sign-in"

# ---- Enter on a room of the tree ----
asked() { grep -q "login: user 10009 asks for room" "$work/service.log"; }
for _ in 1 2 3 4; do
  e2e_tree_first_room "$main" 222 255 || continue
  e2e_step "Enter on the room chosen in the tree"
  keys_in cls='RoomListCtrlTree' || fail "the room tree does not have the keyboard (it is at: $(where_keys))"
  shot tree
  xdotool key Return
  poll 5 asked && break
done
asked || fail "Enter on a room of the tree asked for no room"
room=$(sed -n 's/.*login: user 10009 asks for room \([0-9]*\).*/\1/p' "$work/service.log" | head -1)
entered() { grep -q "user 10009 entered room $room" "$work/service.log"; }
poll 30 entered || fail "Enter on room $room of the tree did not enter it"
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || fail "room $room's panes never showed the login's system tip"
e2e_settled "$main" || true

# ---- Tab in the horn composer ----
e2e_step "发送喇叭"
before=$(e2e_client_windows)
at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" tip='发送喇叭' 2>/dev/null ||
  python3 "$src/scripts/lib/e2e_control.py" "$ledger" text='发送喇叭') || fail "no 发送喇叭 button in the room"
# shellcheck disable=SC2086
xdotool mousemove $at click 1
e2e_wait_new_window "$before" 15 "the horn composer" window || fail "发送喇叭 opened no composer"
composer=$popup
poll 5 e2e_has_keyboard "$composer" || fail "the horn composer did not take the keyboard (it is at $(xdotool getwindowfocus))"
in_box() { keys_in --window "$composer" qt='QTextEdit' "$@"; }
poll 5 in_box || fail "the horn composer's box does not have the keyboard (it is at: $(where_keys))"
e2e_step "a word typed in the composer's box"
xdotool type --delay 40 "tabfirst"
poll 5 in_box text='^tabfirst$' || fail "the word typed did not land in the composer's box (the keyboard is at: $(where_keys))"
e2e_step "Tab in the composer's box"
xdotool key Tab
moved_on() { keys_in --window "$composer" && ! in_box; }
poll 5 moved_on || fail "Tab did not move the keyboard to another control of the composer (it is at: $(where_keys))"
box_text() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$composer" qt='QTextEdit' "$@" >/dev/null 2>&1; }
box_text text='^tabfirst$' || fail "Tab typed into the composer's box (the box: $(grep QTextEdit "$ledger.snap" | cut -f15 | cat -A | head -1))"
shot horn-tab
e2e_step "Shift+Tab back to the box"
xdotool key shift+Tab
poll 5 in_box || fail "Shift+Tab did not bring the keyboard back to the box (it is at: $(where_keys))"
xdotool key End
xdotool type --delay 40 "second"
poll 5 in_box text='^tabfirstsecond$' || fail "the rest typed did not land after the word (the box: $(where_keys))"
shot horn
e2e_step "Enter sends the horn"
xdotool key Return
# The service logs no horn it passes on: the horn is seen in the room's panes.
e2e_wait_panes "tabfirstsecond" ||
  fail "Enter in the horn composer sent no horn with the two parts typed, nothing between ($(grep "horn of" "$work/service.log" | tail -1))"
closed() { ! e2e_client_windows | grep -qx "$composer"; }
poll 10 closed || fail "the horn composer stayed after the horn was sent"

# ---- the media wizard's buttons by keys ----
# The caption's settings button (the fifth from the right), the voice page
# (the page list's fourth row), its wizard button; then only keys: Tab to
# 下一步 (its mark shows), Space goes to the speaker step (上一步), Tab to
# 完成, Enter closes the wizard.
focus_text() { keys_in --window "$1" text="$2"; }
eval "$(xdotool getwindowgeometry --shell "$main")"
settings=""
settings_up() { settings=$(xdotool search --onlyvisible --name "^系统设置$" 2>/dev/null | head -1 || true); [ -n "$settings" ]; }
e2e_step "the system settings from the caption's button"
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((WIDTH - 140)) 17 click 1
  poll 7 settings_up && break
done
[ -n "$settings" ] || fail "the settings button opened no system settings"
e2e_wait_painted "$settings" "the system settings"
poll 5 e2e_has_keyboard "$settings" || fail "the system settings did not take the keyboard"
e2e_step "Tab to the basic page's first check"
for _ in $(seq 12); do
  keys_in --window "$settings" cls='CBasicsetPage' && break
  xdotool key Tab
done
keys_in --window "$settings" cls='CBasicsetPage' || fail "Tab never reached the basic page's checks (the keyboard is at: $(where_keys))"
shot settings-checks
wizard=""
wizard_up() { wizard=$(xdotool search --onlyvisible --name "^语言测试向导$" 2>/dev/null | head -1 || true); [ -n "$wizard" ]; }
e2e_step "the voice page's wizard"
for _ in 1 2 3; do
  xdotool mousemove --window "$settings" 60 141 click 1
  sleep 0.5
  xdotool mousemove --window "$settings" 199 317 click 1
  poll 7 wizard_up && break
done
[ -n "$wizard" ] || fail "the voice page's button opened no wizard"
e2e_wait_painted "$wizard" "the media wizard"
poll 5 e2e_has_keyboard "$wizard" || fail "the media wizard did not take the keyboard (it is at $(xdotool getwindowfocus))"
# Tab pressed (at most 8 times) until the wizard's button of that text has
# the keyboard; it must come by Tab, so Tab is pressed at least once.
tab_to() {
  e2e_step "Tab to $1"
  for _ in $(seq 8); do
    xdotool key Tab
    focus_text "$wizard" "^$1\$" && return 0
  done
  fail "Tab never reached the wizard's $1 (the keyboard is at: $(where_keys))"
}
tab_to 下一步
shot wizard-next
e2e_step "Space on 下一步"
xdotool key space
speaker_step() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --window "$wizard" text='^上一步$' >/dev/null 2>&1; }
poll 5 speaker_step || fail "Space on 下一步 did not go to the speaker step"
tab_to 完成
e2e_step "Enter on 完成"
xdotool key Return
wizard_gone() { ! wizard_up; }
poll 5 wizard_gone || fail "Enter on 完成 left the wizard up"
xdotool key Escape
settings_gone() { ! settings_up; }
poll 5 settings_gone || xdotool mousemove --window "$settings" 300 358 click 1

kill -0 "$client" 2>/dev/null || fail "the client ended"
echo "tab keys ($mode): Enter on a room of the tree entered room $room; Tab in the horn composer moved on and typed no tab, and the horn went out as typed; Tab reached the wizard's buttons, Space and Enter pressed them"
