#!/usr/bin/env bash
# End to end: the gifts' shows, the bag and the point exchange in the real
# morvia under a virtual display against the local service with the shipped
# seed. The client signs in as grace (whose level may exchange points in any
# room, and who has unticked 屏蔽道具特效) and enters room 2001; carol
# (through test_gift_glue's helper) enters and sends the client 520 roses, a
# gift outside the fireworks set: the effect window plays over the room; and
# two castles (10,000 coins): the service tells the site of the big gift and
# the client's room shows its line and banner. The client then opens the bag from the bottom bar's 包裹 (the
# service fills it), and last opens the point exchange from the gift panel's
# 积分兑换 button and exchanges 2000 points; opened again, Enter on 30000
# (more than her points) and on 500 (fewer than 1000) keeps it up with its
# note and takes nothing, and Enter on 20000 takes exactly that:
#   <shots>/effect-520.png  the effect window over the room
#   <shots>/banner.png      the big-gift banner and line
#   <shots>/game-gift.png   a 游戏 gift's page, in the lobby's tab
#   <shots>/bag.png         the bag dialog with the service's items
#   <shots>/store.png       the store (商城 on the bottom bar) on its page
#   <shots>/sign.png        the day's sign-in (每日签到 on the bottom bar)
#   <shots>/exchange.png    the point exchange dialog
#   <shots>/exchange-refused.png  the exchange after a refused amount
# Usage: giftshow_e2e.sh <out folder> <shots folder> <source folder> <test_gift_glue>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or sqlite3.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3 sqlite3
e2e_workdir giftshow-e2e
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
# grace has unticked 屏蔽道具特效 (ticked by default) in an earlier run: her
# room settings in her folder of the site "local".
mkdir -p "$work/home/Documents/morvia/local/10020"
printf '[Room]\nbToolEffect=0\n' >"$work/home/Documents/morvia/local/10020/room.dat"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"

fail() {
  cat "$work/helper.log" 2>/dev/null || true
  e2e_fail "${2:-giftshow-failed.png}" "$1"
}
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login grace demo1020
# The hall's home page lists the seeded rooms; a link enters its room.
e2e_enter_room_from_hall "$inspector" 2001 10020 grace || fail "grace is not in room 2001"

size_of() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
# The effect window: a visible window of the effect's size (950 x 650).
effect=""
effect_shown() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    [ "$(size_of "$w" WIDTH)" = 950 ] && [ "$(size_of "$w" HEIGHT)" = 650 ] && { effect=$w; return 0; }
  done
  return 1
}
# carol sends both at once: her test connection sends no heartbeat, and the
# service drops it after 70 s.
touch "$work/done.1"
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_TO=10020 \
  MORVIA_E2E_GIFT_FROM=carol:demo1003 MORVIA_E2E_GIFTS=1001x520,6002x2 \
  MORVIA_E2E_STAY_MS=240000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
helper_pid=$!
pids+=($helper_pid)

# 520 roses: the effect window plays for about ten seconds, the last four
# holding the roses' shape under the card. It is looked for at once (the
# line in the panes may come later than that), and pictures are taken as long
# as it is up: the last one taken while it was still up is kept, a picture of
# the held shape.
e2e_step "the roses' effect"
poll 30 effect_shown || {
  for w in $(xdotool search --pid "$client" 2>/dev/null || true); do
    echo "window $w $(size_of "$w" WIDTH)x$(size_of "$w" HEIGHT) $(xwininfo -id "$w" 2>/dev/null | grep 'Map State')"
  done
  grep -i "effect" "$work/morvia.log" | tail -20
  fail "the effect window did not play for 520 roses" effect-520.png
}
effect_up() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$effect"; }
pictured=""
until=$((SECONDS + 60 * e2e_slow))
while effect_up && [ "$SECONDS" -lt "$until" ]; do
  timeout 10 import -display "$display" -window root "$work/effect.png" 2>/dev/null || continue
  effect_up && cp "$work/effect.png" "$shots/effect-520.png" && pictured=1
done
[ -n "$pictured" ] || fail "no picture caught the effect window while it was up" effect-520.png
grep -q "gift effect: gift picture not readable" "$work/morvia.log" && fail "the roses' picture was not found"
e2e_wait_panes "送给 您: 520 朵 玫瑰" || fail "the roses' line did not reach the client's panes"

# Two castles (10,000 coins): told to the site; the room's line and banner.
e2e_step "the big gift's banner"
e2e_wait_panes "城堡" || fail "the big gift's line did not reach the client's panes" banner.png
poll 10 grep -q "bigavatar of 2 x gift 6002" "$work/service.log" || fail "the service did not tell the site"
import -display "$display" -window root "$shots/banner.png"

# Places follow the main frame's corners: the bottom bar's buttons its
# bottom edge, the gift panel's its bottom right corner.
X=128 Y=30 WIDTH=1024 HEIGHT=740
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
windows() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | sort; }
new=""
came_up() { e2e_large_window_came "$before"; }

# A gift of the 游戏 group (翻牌) is a web game: it plays in the lobby's
# view, whose tab comes forward; the room's tab brings the room back. The
# 游戏 tab (the eighth) comes in as the sixth shown after two steps of the
# tab strip's arrow at its right end.
e2e_step "翻牌's game page in the lobby's tab"
main=$(e2e_main_window)
R=$((X + WIDTH))
for _ in 1 2; do xdotool mousemove $((R - 6)) $((Y + 355)) sleep 0.3 click 1; done
xdotool mousemove $((R - 61)) $((Y + 355)) sleep 0.3 click 1
e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true
xdotool mousemove $((R - 223)) $((Y + 392)) sleep 0.3 click 1
game_page() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" /game/flip.html "点击开始新的一局" 2>/dev/null; }
poll 20 game_page || fail "翻牌 did not open its game page" game-gift.png
game_shown() {
  python3 "$src/scripts/lib/page_probe.py" eval "$inspector" /game/flip.html \
    'document.visibilityState === "visible"' >/dev/null 2>&1
}
poll 10 game_shown || fail "the lobby's tab with the game did not come forward" game-gift.png
e2e_settled "$main" 250 90 400 200 || true
import -display "$display" -window root "$shots/game-gift.png"
e2e_step "the room's tab again"
xdotool mousemove $((X + 385)) $((Y + 16)) sleep 0.3 click 1
game_hidden() {
  python3 "$src/scripts/lib/page_probe.py" eval "$inspector" /game/flip.html \
    'document.visibilityState === "hidden"' >/dev/null 2>&1
}
poll 10 game_hidden || fail "the room's tab did not bring the room back" game-gift.png
e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true

# 包裹 on the bottom bar: the bag dialog, filled by the service's list. A
# skinned button takes a click once the pointer is over it.
e2e_step "the bag from 包裹"
before=$(windows)
xdotool mousemove $((X + 407)) $((Y + HEIGHT - 22)) sleep 0.3 click 1
poll 15 came_up || fail "包裹 did not open the bag dialog" bag.png
bag=$new
e2e_wait_painted "$bag" "the bag"
e2e_settled "$bag" || true
e2e_step "the bag's picture"
import -display "$display" -window root "$shots/bag.png"
# The bag takes the keyboard as it shows; Escape closes it. The key goes
# where the keyboard is: one sent to the bag's window by id would be pressed
# there and released elsewhere once the bag is gone (the keyboard back with
# the frame), left held down, and repeat into the room.
e2e_step "the bag closed by Escape"
poll 5 e2e_has_keyboard "$bag" || fail "the bag did not get the keyboard" bag.png
xdotool key Escape
bag_gone() { ! xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$bag"; }
poll 10 bag_gone || fail "Escape did not close the bag" bag.png

# The gift panel's 积分兑换: the exchange dialog; 2000 points go.
e2e_step "the point exchange from 积分兑换"
before=$(windows)
xdotool mousemove $((X + WIDTH - 129)) $((Y + HEIGHT - 153)) sleep 0.3 click 1
exchange_shown() { e2e_shown "^兑换$"; }
poll 15 exchange_shown || fail "the points button did not open the point exchange" exchange.png
exchange=$(xdotool search --onlyvisible --name "^兑换$" | head -1)
e2e_wait_painted "$exchange" "the point exchange"
e2e_step "2000 points typed into the exchange"
xdotool mousemove --window "$exchange" 147 60 click 1
# Keys sent before the dialog has the keyboard go to the room window, and
# the field's own amount (all the points) would be exchanged.
e2e_step "the keyboard at the point exchange"
poll 5 e2e_has_keyboard "$exchange" || fail "the point exchange did not get the keyboard" exchange.png
e2e_step "2000 points typed into the exchange"
xdotool key ctrl+a
xdotool type --delay 30 "2000"
e2e_settled "$exchange" || true
import -display "$display" -window root "$shots/exchange.png"
e2e_step "the exchange's answer"
xdotool mousemove --window "$exchange" 145 169 click 1
answer_shown() { e2e_shown "^提示$"; }
poll 15 answer_shown || fail "the exchange's answer did not come" exchange.png
# The service's store may still be writing when the answer shows.
e2e_step "2000 of grace's points taken"
points() { sqlite3 "$work/state.db" "SELECT points FROM accounts WHERE id = 10020" 2>/dev/null || true; }
points_taken() { [ "$(points)" = 23000 ]; }
poll 10 points_taken || fail "the exchange did not take 2000 of grace's points (now $(points))" exchange.png

# Enter in the exchange: an amount refused (more than her points, fewer than
# 1000) keeps the dialog up with its note in red, and takes nothing; an
# amount her points cover goes once.
e2e_step "the exchange's answer closed by Escape"
xdotool key Escape
answer_gone() { ! answer_shown; }
poll 10 answer_gone || fail "Escape did not close the exchange's answer" exchange.png
e2e_step "the point exchange again from 积分兑换"
xdotool mousemove $((X + WIDTH - 129)) $((Y + HEIGHT - 153)) sleep 0.3 click 1
poll 15 exchange_shown || fail "the points button did not open the point exchange again" exchange.png
exchange=$(xdotool search --onlyvisible --name "^兑换$" | head -1)
e2e_wait_painted "$exchange" "the point exchange"
poll 5 e2e_has_keyboard "$exchange" || fail "the point exchange shown again did not get the keyboard" exchange.png
exchange_up() { xdotool search --onlyvisible --name "^兑换$" 2>/dev/null | grep -qx "$exchange"; }
enter_amount() {
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  xdotool key Return
}
for amount in 30000 500; do
  # The note under the amount (red, 35 from the left, 105 from the top).
  e2e_until_changed 5 "$exchange" 30 100 220 24 "the note for $amount" enter_amount "$amount" ||
    fail "Enter on $amount showed no note" exchange.png
  exchange_up || fail "Enter on the refused amount $amount closed the exchange" exchange.png
  points_taken || fail "the refused amount $amount took points (now $(points))" exchange.png
done
import -display "$display" -window root "$shots/exchange-refused.png"
e2e_step "20000 points and Enter"
enter_amount 20000
poll 15 answer_shown || fail "the exchange's answer to 20000 did not come" exchange.png
exchange_up && fail "the exchange stayed up after 20000 went" exchange.png
points_left() { [ "$(points)" = 3000 ]; }
poll 10 points_left || fail "Enter on 20000 did not take exactly 20000 of grace's points (now $(points))" exchange.png

# A bottom-bar button (<x> from the frame's left edge, negative from its
# right edge) opens the store's web dialog titled <title> on <page>, whose
# text shows <text> once the site took grace's session; kept as <picture>.
store_dialog() {
  local x=$1 title=$2 page=$3 text=$4 picture=$5 window
  [ "$x" -lt 0 ] && x=$((WIDTH + x))
  xdotool mousemove $((X + x)) $((Y + HEIGHT - 22)) sleep 0.3 click 1
  titled() { e2e_shown "^$title$"; }
  poll 15 titled || fail "the bar's button did not open $title" "$picture"
  window=$(xdotool search --onlyvisible --name "^$title$" | head -1)
  page_text() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "$page" "$text" 2>/dev/null; }
  poll 20 page_text || fail "$page did not show \"$text\" with grace's session" "$picture"
  e2e_wait_painted "$window" "$title"
  e2e_settled "$window" || true
  import -display "$display" -window root "$shots/$picture"
}
# 商城 on the bottom bar (left of 包裹): the store on the site's page.
e2e_step "the store from 商城"
xdotool key Escape 2>/dev/null || true
store_dialog 317 4tiq商城 /props/shop.html "房间 2001 的印章" store.png
# 每日签到 at the bar's right end: the same dialog, now on the day's sign-in.
e2e_step "the day's sign-in from 每日签到"
store_dialog -302 4tiq签到 /props/sign.html "签到成功" sign.png

touch "$work/done"
wait "$helper_pid" || fail "the second member failed"
echo "effect, banner, bag and exchange shown; pictures in $shots"
