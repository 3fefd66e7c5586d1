#!/usr/bin/env bash
# End to end: two real morvia clients against one local service, each on
# its own virtual display: alice (client b) and bob (client a) in room 2001.
# Bob invites alice to a one-on-one video from his user menu (一对一视频),
# her chat's 同意 starts it, and bob's one-on-one dialog comes up over his
# main frame. During it bob goes to the lobby (his room tab's 返回大厅) and
# back to the room's tab (first dragging the dialog off the tab, which it
# covers where it came up): the dialog is there, above the main frame, and
# its 结束视频 is what a click at it reaches; with a window manager the
# dialog goes away with the main frame minimised and comes back with it.
# Then bob's 结束视频 ends the one-on-one at the service.
# Picture: <shots>/vchat-lobby[-wm].png (bob's screen back in the room).
# With "wm" as the fourth argument bob's display runs openbox.
# Usage: vchat_lobby_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, xprop, xwininfo, ImageMagick or
# python3 (or openbox with "wm").
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
source "$src/scripts/lib/e2e-stacking.sh"
e2e_require Xvfb xdotool import convert xprop xwininfo python3
[ -z "$with_wm" ] || e2e_require openbox
suffix=${with_wm:+-wm}
fail_picture=e2e-vchat-lobby$suffix-failed.png
e2e_workdir "vchat-lobby$suffix-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_two_clients
started() {
  e2e_start_xvfb
  [ -z "$1" ] || e2e_start_wm || e2e_fail "$fail_picture" "no window manager"
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$work/ledger.txt" \
    MORVIA_WALK_LEDGER="$work/controls.txt"
}
e2e_step "alice's client"
e2e_as b
started ""
e2e_signs_into_room alice demo1001 10001 "$fail_picture"
e2e_step "bob's client"
e2e_as a
started "$with_wm"
e2e_signs_into_room bob demo1002 10002 "$fail_picture"
main=$(e2e_main_window)
[ -n "$main" ] || e2e_fail "$fail_picture" "bob has no main window"

e2e_step "一对一视频 on alice's row"
before=$(e2e_client_windows)
e2e_choose_on_member_rows "$work/ledger.txt" "$work/controls.txt" 32879 ||
  e2e_fail "$fail_picture" "no row's menu offered bob 一对一视频"
poll 20 grep -q "user 10002 invites 10001 to a one-on-one video" "$work/service.log" ||
  e2e_fail "$fail_picture" "一对一视频 sent no invitation"
e2e_as b
e2e_step "alice agrees"
e2e_wait_panes "同意" "拒绝" || e2e_fail "$fail_picture" "alice's chat shows no invitation"
python3 "$src/orvexa/glue/tests_e2e/pane_click.py" "$inspector" "AskVChat_Agree" ||
  e2e_fail "$fail_picture" "alice's chat has no 同意 link"
poll 20 grep -q "user 10001 agrees to a one-on-one with 10002" "$work/service.log" ||
  e2e_fail "$fail_picture" "the service saw no agreement"
e2e_as a

# Bob's one-on-one dialog: the new window of his client with its 结束视频
# (command 1224).
dialog=""
dialog_up() {
  local w WINDOW X Y WIDTH HEIGHT SCREEN
  for w in $(comm -13 <(echo "$before") <(e2e_client_windows)); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" = 474 ] && [ "${HEIGHT:-0}" = 292 ] && dialog=$w && return 0
  done
  return 1
}
e2e_step "bob's one-on-one dialog"
poll 20 dialog_up || e2e_fail "$fail_picture" "bob's one-on-one dialog did not come up"
e2e_wait_painted "$dialog" "the one-on-one dialog"
click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$work/controls.txt" "$@" 2>/dev/null) || return 1
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
lobby_shown() { python3 "$src/scripts/lib/e2e_control.py" "$work/controls.txt" cls='RoomListCtrlTree|LobbyList' >/dev/null 2>&1; }
room_shown() { ! lobby_shown; }
# The finish button, reached where a click at it lands: the dialog is the
# top window of the client there.
finish_reached() {
  local at x y
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$work/controls.txt" --window "$dialog" id='^1224$' 2>/dev/null) || return 1
  read -r x y <<<"$at"
  [ "$(e2e_window_at "$x" "$y")" = "$dialog" ]
}
dialog_on_top() { e2e_viewable "$dialog" && e2e_above "$dialog" "$main" && finish_reached; }
e2e_step "the dialog above bob's main frame"
poll 10 dialog_on_top || e2e_fail "$fail_picture" "the one-on-one dialog is not on top of the main frame (stacking from the bottom: $(e2e_stacking | tr '\n' ' '); main $main, dialog $dialog)"

e2e_step "bob to the lobby (his room tab's 返回大厅)"
for _ in 1 2 3; do
  click_control id='^102$' || true
  poll 5 lobby_shown && break
done
lobby_shown || e2e_fail "$fail_picture" "the room tab's 返回大厅 did not bring bob's lobby back"
e2e_step "back to the room's tab"
# The dialog lies where it came up, over the start of the tab strip: where
# it covers the room's tab bob first drags it aside by a free spot of it.
# (The client lists a control only where a click reaches it.)
tab_covered() {
  local at x y
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$work/controls.txt" cls='AppTabItem' 2>/dev/null) || return 0
  read -r x y <<<"$at"
  [ "$(e2e_window_at "$x" "$y")" != "$main" ]
}
if tab_covered; then
  e2e_step "the one-on-one dialog dragged aside"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + 100)) $((Y + 240)) mousedown 1
  for step in 1 2 3 4 5 6; do xdotool mousemove $((X + 100 + 20 * step)) $((Y + 240 + 50 * step)); sleep 0.1; done
  xdotool mouseup 1
  poll 10 eval '! tab_covered' || e2e_fail "$fail_picture" "the one-on-one dialog did not move aside: $(xdotool getwindowgeometry "$dialog" | tr '\n' ' ')"
fi
for _ in 1 2 3; do
  click_control cls='AppTabItem' || true
  poll 5 room_shown && break
done
room_shown || e2e_fail "$fail_picture" "the room's tab did not bring the room back"
e2e_step "the one-on-one dialog on top, its 结束视频 within reach"
poll 10 dialog_on_top || e2e_fail "$fail_picture" "back in the room the one-on-one dialog is not on top (viewable: $(e2e_viewable "$dialog" && echo yes || echo no); stacking from the bottom: $(e2e_stacking | tr '\n' ' '); main $main, dialog $dialog)"
e2e_settled "$dialog" || true
timeout 10 import -display "$display" -window root "$shots/vchat-lobby$suffix.png" || true

if [ -n "$with_wm" ]; then
  # Every small window of the client goes with the main frame minimised,
  # the dialog of the one-on-one too; it comes back with the frame.
  e2e_step "bob's main frame minimised: the dialog goes with it"
  e2e_click_minimise "$main"
  poll 10 e2e_iconic "$main" || e2e_fail "$fail_picture" "bob's main frame did not minimise"
  gone() { ! e2e_viewable "$dialog"; }
  poll 10 gone || e2e_fail "$fail_picture" "the one-on-one dialog stays on the desktop with the main frame minimised"
  e2e_step "bob's main frame back: the dialog with it"
  xdotool windowactivate "$main" 2>/dev/null || true
  poll 10 eval '! e2e_iconic "$main"' || e2e_fail "$fail_picture" "the window manager did not bring bob's main frame back"
  poll 10 dialog_on_top || e2e_fail "$fail_picture" "the one-on-one dialog did not come back on top with the main frame"
fi

e2e_step "bob's 结束视频"
click_control --window "$dialog" id='^1224$' || e2e_fail "$fail_picture" "the one-on-one dialog shows no 结束视频"
poll 15 grep -q "one-on-one of 10001 and 10002 ended\|one-on-one of 10002 and 10001 ended" "$work/service.log" ||
  e2e_fail "$fail_picture" "结束视频 did not end the one-on-one at the service"
poll 10 eval '! e2e_viewable "$dialog"' || e2e_fail "$fail_picture" "the one-on-one dialog stayed up after 结束视频"
echo "bob's one-on-one dialog after 返回大厅 and back: on top, 结束视频 reached; picture in $shots/vchat-lobby$suffix.png"
