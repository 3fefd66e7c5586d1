#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service, in a room with its gift panel. The client (the guest "visitor")
# enters room 2001; a second member (bob, through test_gift_glue's helper)
# enters and sends the client five gifts; the panes' pages are read through
# the web engine's inspector until they hold the gift's lines, then the
# picture is taken; last the client clicks a gift of its panel with no
# recipient chosen and the room answers with its refusal line; then the
# public view's nobility button opens the nobility gift bar; last the
# panel's group gift cell opens the group gift dialog with the room's
# members in its rows:
#   <shots>/gifts.png  the room with its gift panel and the gift lines
#   <shots>/noblebar-client.png  the nobility bar under the public view
#   <shots>/groupgift-client.png  the group gift dialog over the room
# Last the room's tab is closed: the gift history comes up first and the room
# closes once it is dismissed:
#   <shots>/gifthistory-close.png  the history shown on closing
# Usage: gifts_e2e.sh <out folder> <shots folder> <source folder> <test_gift_glue>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir gifts-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/gifts.png"

fail() {
  cat "$work/helper.log" 2>/dev/null || true
  e2e_fail gifts.png "$1"
}
e2e_wait_panes "登录房间成功" || fail "the room's panes never showed the login's system tip"
# A guest's first room shows the room guide for three steps of 3 s.
e2e_wait_room_guide_closed

MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_TO=10009 \
  MORVIA_E2E_STAY_MS=60000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
helper_pid=$!
pids+=($helper_pid)
# The line to the receiver, then the paced lines with their running totals.
e2e_wait_panes "送给 您: 5 盒 巧克力" || fail "the gift's line to the client did not reach its panes"
e2e_wait_panes "共" || fail "the gift's scrolling lines did not reach the panes"
grep -q "gave 5 x gift 1003 to 10009" "$work/service.log" || fail "the service did not charge the gift"
# The picture once the public pane's last lines and frames hold still (the
# room's scrolling line below it never does).
e2e_settled "$(e2e_main_window)" 272 100 500 305 || true
import -display "$display" -window root "$shots/gifts.png"
# The client clicks the rose in its gift panel without a recipient chosen:
# the room refuses the send with its line (places follow the main frame,
# whose top left corner is at (128, 18) when placed as usual).
X=128 Y=18
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
xdotool mousemove $((928 + X - 128)) $((418 + Y - 18)) click 1
e2e_wait_panes "您赠送的对象不在房间" || fail "a click on a gift of the panel did not reach the room"
# The public view's nobility button, shown while the pointer is over the
# view, opens the nobility gift bar under the view.
e2e_until_changed 5 root $((735 + X - 128)) $((119 + Y - 18)) 40 24 "the nobility button over the public view" \
  xdotool mousemove $((650 + X - 128)) $((300 + Y - 18)) || fail "the pointer over the public view showed no nobility button"
noble_bar() { xdotool search --onlyvisible --name "贵族礼物" 2>/dev/null | head -1; }
noble_bar_up() { [ -n "$(noble_bar)" ]; }
e2e_step "the nobility bar"
for _ in 1 2 3; do
  xdotool mousemove $((755 + X - 128)) $((131 + Y - 18)) click 1
  poll 5 noble_bar_up && break
done
noble_bar_up || fail "the nobility button did not open the nobility bar"
e2e_wait_painted "$(noble_bar)" "the nobility bar"
import -display "$display" -window root "$shots/noblebar-client.png"
# The group gift cell (the fifth of the panel's second row) opens the group
# gift dialog; its rows show the members with their pictures.
# The dialog draws its caption itself: it is found as a new visible window
# over 300 pixels wide (the panel's tip, which the click hides, and the
# nobility bar, which the click closes, are narrower or older).
xdotool key Escape
before_ids=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
size_of() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
group=""
group_shown() {
  local w
  for w in $(comm -13 <(echo "$before_ids") <(xdotool search --onlyvisible --name '' 2>/dev/null | sort)); do
    if [ "$(size_of "$w" WIDTH)" -gt 300 ] 2>/dev/null; then group=$w; return 0; fi
  done
  return 1
}
# The panel's tip shows once the pointer rests on a cell; the click comes
# after it (and once more if the first was taken by the tip).
for attempt in 1 2; do
  tip_before=$(e2e_client_windows)
  xdotool mousemove $((1113 + X - 128)) $((468 + Y - 18))
  e2e_wait_new_window "$tip_before" 5 "the gift panel's tip on the group gift cell" any || true
  xdotool click 1
  e2e_step "the group gift dialog"
  poll 5 group_shown && break
done
[ -n "$group" ] || fail "the group gift cell did not open its dialog"
e2e_wait_painted "$group" "the group gift dialog"
import -display "$display" -window root "$shots/groupgift-client.png"
# Its 取消 button closes it again.
# (The main window's X and Y stay as they are: the sizes are read apart.)
xdotool mousemove --window "$group" $(($(size_of "$group" WIDTH) - 43)) $(($(size_of "$group" HEIGHT) - 20)) click 1
group_closed() { ! xdotool getwindowname "$group" >/dev/null 2>&1 || ! xdotool search --onlyvisible --name '' | grep -qx "$group"; }
poll 5 group_closed || fail "the group gift dialog did not close on 取消"
# The room's tab is closed: the room's gift history (bob's chocolates) comes
# up first, modally, with the room still there; once it is dismissed with
# its OK button the room closes. (The first click may only close the
# nobility bar.)
close_tab() {
  e2e_until_changed 5 root $((X + 507)) $((Y + 3)) 16 16 "the room tab's close button under the pointer" \
    xdotool mousemove $((X + 515)) $((Y + 11)) || true
  xdotool click 1
}
history_shown() { e2e_shown "^消费明细$"; }
close_tab
poll 5 history_shown || { close_tab; poll 10 history_shown; } || fail "closing the room's tab did not show its gift history"
history=$(xdotool search --onlyvisible --name "^消费明细$" | head -1)
e2e_wait_painted "$history" "the gift history"
import -display "$display" -window root "$shots/gifthistory-close.png"
grep -q "user 10009 left room 2001" "$work/service.log" && fail "the room closed under its gift history"
xdotool mousemove --window "$history" 152 281 click 1
poll 15 grep -q "user 10009 left room 2001" "$work/service.log" || fail "the room did not close once its history was dismissed"
history_shown && fail "the gift history stayed up"
touch "$work/done"
wait "$helper_pid" || fail "the second member failed"
echo "the client received a gift; pictures in $shots/gifts.png and $shots/gifthistory-close.png"
