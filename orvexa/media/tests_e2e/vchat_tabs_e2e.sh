#!/usr/bin/env bash
# End to end, with openbox on the display or without a window manager
# (argument "wm" or "bare"): the real morvia (the visitor in room 2001, with
# the test devices) takes a one-on-one video that another member (bob,
# through test_room_media's helper) asks for. During it the visitor goes to
# the lobby (the room tab's 返回大厅) and back to the room's tab: the
# one-on-one dialog is there, above the main frame, and its 结束视频 ends
# the one-on-one. With openbox the main frame's minimise takes the dialog
# along and its restore brings it back.
# Pictures: <shots>/vchat-tabs-<mode>.png (the room's tab taken again).
# Usage: vchat_tabs_e2e.sh <out folder> <shots folder> <source folder> <test_room_media> wm|bare
# Exit 77 (skipped) without Xvfb, xdotool, xprop, ImageMagick's import, python3 (or openbox for "wm").
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
mode=$5
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool xprop import python3
e2e_workdir "vchat-tabs-$mode-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
if [ "$mode" = wm ]; then e2e_start_wm || { echo "no window manager"; exit 1; }; fi
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client MORVIA_MEDIA_TEST_DEVICES=1 MORVIA_MEDIA_NULL_AUDIO=1 QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" \
  MORVIA_WALK_LEDGER="$ledger"
e2e_visitor_enters_room "$shots/vchat-tabs-$mode.png"
e2e_wait_room_guide_closed
main=$(e2e_main_window)

fail() {
  echo "$1"
  import -display "$display" -window root "$shots/vchat-tabs-$mode.png" || true
  tail -30 "$work/morvia.log"; tail -20 "$work/service.log"; cat "$work/peer.log" 2>/dev/null || true
  exit 1
}
click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" "$@") || fail "no control $* in the client"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
# The <n>th tab of the main frame's tab strip, from the left.
click_tab() {
  local at
  tabs_known() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='AppTabItem' >/dev/null 2>&1; }
  poll 20 tabs_known || fail "no tabs in the client"
  at=$(python3 - "$ledger.snap" "$1" <<'PY'
import sys
fields = ("kind", "handle", "id", "cls", "qt", "wclass", "style", "xwin", "x", "y", "w", "h", "cx", "cy", "text", "tip")
tabs = []
for line in open(sys.argv[1], encoding="utf-8"):
    c = dict(zip(fields, line.rstrip("\n").split("\t")))
    if line.startswith("control\t") and "AppTabItem" in c.get("cls", ""):
        tabs.append(c)
tabs.sort(key=lambda c: int(c["x"]))
n = int(sys.argv[2])
if len(tabs) >= n:
    c = tabs[n - 1]
    print(int(c["x"]) + int(c["w"]) // 4, c["cy"])
PY
)
  [ -n "$at" ] || fail "no tab $1"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
lobby_shown() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='RoomListCtrlTree|LobbyList' >/dev/null 2>&1; }

MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_INVITE=10009 MORVIA_E2E_STAY_MS=480000 \
  MORVIA_E2E_STOP_FILE="$work/stop" QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/helper-home" \
  "$helper" --gtest_filter='RoomMediaE2E.APeerAsksTheClientForAOneOnOneVideo' >"$work/peer.log" 2>&1 &
peer=$!
pids+=($peer)
poll 30 grep -q "^invited" "$work/peer.log" || fail "bob did not invite the client"
agree() { python3 "$src/orvexa/glue/tests_e2e/pane_click.py" "$inspector" "AskVChat_Agree" 2>/dev/null; }
before=$(e2e_client_windows)
e2e_step "the invitation line's agree link"
poll 30 agree || fail "the invitation line never showed its agree link"
poll 20 grep -q "^running" "$work/peer.log" || fail "the one-on-one did not start"
vchat_dialog=""
vchat_up() {
  local w WINDOW X Y WIDTH HEIGHT SCREEN
  for w in $(comm -13 <(echo "$before") <(e2e_client_windows)); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" = 474 ] && vchat_dialog=$w && return 0
  done
  return 1
}
e2e_step "the one-on-one dialog"
poll 20 vchat_up || fail "the one-on-one dialog did not come up"
e2e_wait_painted "$vchat_dialog" "the one-on-one dialog"

# The stacking order from the bottom up: the window manager's list, or the
# screen's own windows without one (decimal ids).
stacking() {
  if [ "$mode" = wm ]; then
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | tr ' ' '\n' | while read -r w; do
      [ -n "$w" ] && echo $((w))
    done
  else
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | tac | while read -r w; do echo $((w)); done
  fi
}
# Whether window $1 lies above window $2.
above() {
  local order a b
  order=$(stacking)
  a=$(grep -nx "$1" <<<"$order" | head -1 | cut -d: -f1)
  b=$(grep -nx "$2" <<<"$order" | head -1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
# Without a window manager Qt's windows are the screen's children; with one
# the manager's frames are, and the list names the clients.
[ "$mode" = wm ] || above "$vchat_dialog" "$main" || true

e2e_step "the lobby (the room tab's 返回大厅)"
for _ in 1 2 3; do
  click_control id='^102$' || true
  poll 5 lobby_shown && break
done
lobby_shown || fail "返回大厅 did not bring the lobby back"
e2e_step "the room's tab again"
room_shown() { ! lobby_shown; }
for _ in 1 2 3; do
  click_tab 1
  poll 5 room_shown && break
done
room_shown || fail "the room's tab did not bring the room back"
visible() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$vchat_dialog"; }
e2e_step "the one-on-one dialog shown, above the main frame"
poll 10 visible || fail "the one-on-one dialog is gone after the room's tab"
if [ "$mode" = wm ]; then
  poll 10 above "$vchat_dialog" "$main" || fail "the one-on-one dialog lies under the main frame ($(stacking | tr '\n' ' '))"
fi
e2e_settled "$main" || true
import -display "$display" -window root "$shots/vchat-tabs-$mode.png" || true

if [ "$mode" = wm ]; then
  iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "Iconic"; }
  e2e_step "the main frame minimised by its button"
  e2e_click_minimise "$main"
  poll 10 iconic "$main" || fail "the minimise button did not minimise the frame"
  gone() { ! visible; }
  poll 10 gone || fail "the one-on-one dialog stays on the desktop while the frame is minimised"
  e2e_step "the main frame restored"
  xdotool windowactivate "$main" 2>/dev/null || true
  poll 10 eval '! iconic "$main"' || fail "the frame did not come back"
  poll 10 visible || fail "the one-on-one dialog did not come back with the frame"
  poll 10 above "$vchat_dialog" "$main" || fail "restored, the one-on-one dialog lies under the main frame"
fi

# 结束视频 (its Finish button at (175, 248), 127 x 30) ends it.
e2e_step "结束视频"
xdotool mousemove --window "$vchat_dialog" 238 263 click 1
poll 15 grep -q "one-on-one of 10002 and 10009 ended" "$work/service.log" || fail "结束视频 did not end the one-on-one"
touch "$work/stop"
wait "$peer" || true
echo "picture in $shots/vchat-tabs-$mode.png"
