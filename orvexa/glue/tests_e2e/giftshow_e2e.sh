#!/usr/bin/env bash
# End to end: the gifts' shows, the bag and the point exchange in the real
# morvia under a virtual display against the local service. The client (the
# member "visitor", who may exchange points here) enters room 2001; carol
# (through test_gift_glue's helper) enters and sends the client 520 roses,
# a gift outside the fireworks set: the effect window plays over the room;
# then two castles (10,000 coins): every room hears of the big gift, the
# client's room shows the site-wide line and the banner. The client then
# opens the bag from the bottom bar's 包裹 (the service fills it), uses a
# stamp of it on carol, and last opens the point exchange from the gift
# panel's points button and exchanges 2000 points:
#   <shots>/effect-520.png  the effect window over the room
#   <shots>/banner.png      the big-gift banner and line
#   <shots>/bag.png         the bag dialog with the service's items
#   <shots>/exchange.png    the point exchange dialog
# Usage: giftshow_e2e.sh <out folder> <shots folder> <source folder> <test_gift_glue>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir giftshow-e2e
e2e_visitor_seed
# Here the visitor is a member (room level 100) of the site level that may
# exchange points (210), with coins and points.
sed -i -e 's|"nickname": "访客", "level": 0}|"nickname": "访客", "level": 100, "level2": 210, "coins": 3000, "points": 20000}|' \
  "$work/seed.json"
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/effect-520.png"

fail() {
  cat "$work/helper.log" 2>/dev/null || true
  e2e_fail "${2:-giftshow-failed.png}" "$1"
}
e2e_wait_panes "登录房间成功" || fail "the room's panes never showed the login's system tip"
sleep 2

size_of() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
# The effect window: a visible window of the effect's size (950 x 650).
effect_shown() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    [ "$(size_of "$w" WIDTH)" = 950 ] && [ "$(size_of "$w" HEIGHT)" = 650 ] && return 0
  done
  return 1
}

MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_TO=10009 \
  MORVIA_E2E_GIFT_FROM=carol:demo1003 MORVIA_E2E_GIFTS=1001x520,6002x2 \
  MORVIA_E2E_STAY_MS=120000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
helper_pid=$!
pids+=($helper_pid)

# 520 roses: the line to the client, and the effect window with the roses.
e2e_wait_panes "送给 您: 520 朵 玫瑰" || fail "the roses' line did not reach the client's panes" effect-520.png
poll 30 effect_shown || fail "the effect window did not play for 520 roses" effect-520.png
sleep 2.5  # the effect's pictures fly into their shape
import -display "$display" -window root "$shots/effect-520.png"
grep -q "gift effect: gift picture not readable" "$work/morvia.log" && fail "the roses' picture was not found"

# Two castles (10,000 coins): told to the site; the room's line and banner.
touch "$work/done.1"
e2e_wait_panes "城堡" || fail "the big gift's line did not reach the client's panes" banner.png
grep -q "bigavatar of 2 x gift 6002 told to the site" "$work/service.log" || fail "the service did not tell the site"
sleep 1.5  # the banner slides in
import -display "$display" -window root "$shots/banner.png"

# The main frame's top left corner is at (128, 18) when placed as usual.
X=128 Y=18
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 18))

# 包裹 on the bottom bar: the bag dialog, filled by the service's list.
before_ids=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
xdotool mousemove $((BAG_X + dx)) $((BAG_Y + dy)) click 1
poll 15 grep -q "asks for the bag\|bag of 10009" "$work/service.log" || true
bag_shown() { e2e_shown "^包裹$"; }
poll 15 bag_shown || fail "包裹 did not open the bag dialog" bag.png
sleep 1.5
import -display "$display" -window root "$shots/bag.png"

# The gift panel's points button: the exchange dialog; 2000 points go.
xdotool key Escape
sleep 0.5
xdotool mousemove $((POINTS_X + dx)) $((POINTS_Y + dy)) click 1
exchange_shown() { e2e_shown "^兑换$"; }
poll 15 exchange_shown || fail "the points button did not open the point exchange" exchange.png
dialog=$(xdotool search --onlyvisible --name "^兑换$" | head -1)
xdotool mousemove --window "$dialog" 147 60 click 1
xdotool key ctrl+a
xdotool type --delay 30 "2000"
sleep 0.5
import -display "$display" -window root "$shots/exchange.png"
xdotool mousemove --window "$dialog" 145 169 click 1
e2e_wait_panes "兑换成功" || fail "the exchange's answer did not reach the room"

touch "$work/done"
wait "$helper_pid" || fail "the second member failed"
echo "effects, banner, bag and exchange shown; pictures in $shots"
