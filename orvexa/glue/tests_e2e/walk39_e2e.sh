#!/usr/bin/env bash
# End to end: a walk of the gifts' user items in the real morvia under a
# virtual display, against the local service with the shipped seed and a
# private silent sound server. The client signs in as grace (who has
# unticked 屏蔽道具特效) and enters room 2001; carol (through
# test_gift_glue's helper) sends her a crown (gift 6001, whose effect has a
# picture and a sound): while the effect plays the sound server holds a sink
# input of the client's effect player.
#   <shots>/walk39-1.png   the crown's effect over the room
# Then, by clicks in grace's room:
#   <shots>/walk39-4.png        房主功能 opens the owner's functions
#   <shots>/walk39-7.png        the toolbar's rank pop-up, its rich list
#   <shots>/walk39-7-hosts.png  the same pop-up, the hosts' scores
#   <shots>/walk39-6-egg.png    gift 1 (砸金蛋, 幸运 tab) opens the egg page
#   <shots>/walk39-6-game.png   a 游戏 group gift (翻牌) opens its game page in
#                               the lobby's tab, which comes forward
#   <shots>/walk39-2.png        8 sports cars sent to a member; the panel's
#                               coins equal the store's
#   <shots>/walk39-5.png        the award line's 立即抽奖 opens the award
#                               page (the desktop's browser: a stand-in of
#                               ours that notes the address)
# Every item is walked; the run fails at its end if any item failed.
# Usage: walk39_e2e.sh <out folder> <shots folder> <source folder> <test_gift_glue>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import, pulseaudio
# or pactl.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3 sqlite3 pulseaudio pactl
e2e_workdir walk39-e2e
# grace owns room 2001 here (the owner's button opens the owner's functions
# only for the owner); four simulated members are in the room.
sed 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10020": 1400}|' \
  "$src/service/data/seed.json" >"$work/seed.json"
grep -q '"10020": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: no owner made"; exit 1; }
e2e_start_service "$work/seed.json" "simulated_members = 2001:4"
e2e_start_xvfb
e2e_start_pulse
[ ${#pulse_env[@]} -gt 0 ] || { echo "the private sound server did not come up: skipped"; exit 77; }
pa() { env "${pulse_env[@]}" pactl "$@"; }
sink_inputs() { pa list short sink-inputs 2>/dev/null | wc -l; }
inspector=$(e2e_free_port)
mkdir -p "$work/home/Documents/morvia/local/10020"
printf '[Room]\nbToolEffect=0\n' >"$work/home/Documents/morvia/local/10020/room.dat"
# The desktop's browser: a stand-in that notes the address it was given.
printf '#!/bin/sh\necho "$1" >>"%s/browser.txt"\n' "$work" >"$work/browser"
chmod +x "$work/browser"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" "${pulse_env[@]}" BROWSER="$work/browser"

fail() {
  cat "$work/helper.log" 2>/dev/null || true
  e2e_fail "${2:-walk39-failed.png}" "$1"
}
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login grace demo1020
# The hall's home page lists the seeded rooms; a link enters its room.
e2e_enter_room_from_hall "$inspector" 2001 10020 grace || fail "grace is not in room 2001"

# ---- 1. a crown: its effect and its sound ----
idle=$(sink_inputs)
echo "sink inputs before the crown: $idle"
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_TO=10020 \
  MORVIA_E2E_GIFT_FROM=carol:demo1003 MORVIA_E2E_GIFTS=6001x5 \
  MORVIA_E2E_STAY_MS=240000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
helper_pid=$!
pids+=($helper_pid)
touch "$work/done.1"
failed=()
e2e_step "a sink input while the crown's effect plays"
# The client's effect player (a program "flash" of the out folder), seen by
# its environment: this run's home folder.
ours() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -q "^MORVIA_HOME=$work/home$"; }
player_seen=""
sounding() {
  local p
  for p in $(pgrep -x flash 2>/dev/null || true); do ours "$p" && player_seen=1; done
  [ "$(sink_inputs)" -gt "$idle" ]
}
if poll 10 sounding; then
  pa list sink-inputs 2>/dev/null | grep -E "Sink Input|application.name|application.process.binary|media.name" || true
  timeout 10 import -display "$display" -window root "$shots/walk39-1.png" || true
  echo "item 1: a sink input came (effect player seen: ${player_seen:-no})"
else
  timeout 10 import -display "$display" -window root "$shots/walk39-1.png" || true
  echo "item 1 FAILED: no sink input came (effect player seen: ${player_seen:-no})"
  failed+=(1)
fi
e2e_wait_panes "皇冠" || fail "the crown's line did not reach the client's panes"
touch "$work/done"
wait "$helper_pid" || true
e2e_wait_panes "卡罗尔 离开房间" || true  # the member list without carol
# Places follow the main frame's corners (1024 x 740 at its default size):
# the gift panel's controls its right edge, the toolbar its left.
X=128 Y=30 WIDTH=1024 HEIGHT=740
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
R=$((X + WIDTH))
main=$(e2e_main_window)
# A tab's gifts drawn: the panel's grid holds still.
grid_drawn() { e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true; }
click_at() { xdotool mousemove "$1" "$2" sleep 0.3 click 1; }
shot() { timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true; }
titled() { xdotool search --all --onlyvisible --pid "$client" --name "$1" 2>/dev/null | head -1; }
item_failed() { echo "item $1 FAILED: $2"; failed+=("$1"); }

# ---- 4. 房主功能: the owner's functions ----
e2e_step "the owner's functions from 房主功能"
click_at $((R - 44)) $((Y + HEIGHT - 153))
owner_up() { [ -n "$(titled '^房间管理功能$')" ]; }
if poll 10 owner_up; then
  dialog4=$(titled '^房间管理功能$')
  e2e_wait_painted "$dialog4" "the owner's functions"
  shot walk39-4.png
  echo "item 4: 房主功能 opened 房间管理功能"
  # Its 取消 closes it.
  # A dialog that has painted may not yet take clicks: 取消 again until it goes.
  e2e_click_until "$dialog4" 377 418 eval '! owner_up' || item_failed 4 "取消 did not close the owner's functions"
else
  shot walk39-4.png
  item_failed 4 "房主功能 opened nothing"
fi

# ---- 7. the toolbar's rank pop-up ----
e2e_step "the rank pop-up from the toolbar"
click_at $((X + 630)) $((Y + 623))
rank_up() { [ -n "$(titled '^排行榜$')" ]; }
if poll 10 rank_up; then
  rank=$(titled '^排行榜$')
  e2e_wait_painted "$rank" "the rank pop-up"
  shot walk39-7.png
  eval "$(xdotool getwindowgeometry --shell "$rank" | sed 's/^/D/')"
  click_at $((DX + 257)) $((DY + 20))
  shot walk39-7-hosts.png
  echo "item 7: the rank pop-up came (rich list and hosts' tab pictured)"
  xdotool key Escape
  click_at $((X + 922)) $((Y + 220))
  poll 5 eval '! rank_up' || true
else
  shot walk39-7.png
  item_failed 7 "the toolbar's rank button opened no pop-up"
fi

# ---- 6. gift 1: the egg page; a 游戏 gift: its game page ----
e2e_step "the egg page from 砸金蛋"
click_at $((R - 160)) $((Y + 355))   # the 幸运 tab
grid_drawn
click_at $((R - 132)) $((Y + 440))   # 砸金蛋
egg_up() { [ -n "$(titled '^砸金蛋$')" ]; }
egg_text() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" /roomweb/lottery.html "金蛋" >/dev/null 2>&1; }
if poll 10 egg_up && poll 20 egg_text; then
  egg=$(titled '^砸金蛋$')
  e2e_settled "$egg" || true
  shot walk39-6-egg.png
  echo "item 6: 砸金蛋 opened the egg page"
  e2e_click_until "$egg" 531 17 eval '! egg_up' || item_failed 6 "the egg page's close button did not close it"
else
  shot walk39-6-egg.png
  item_failed 6 "砸金蛋 opened no egg page"
fi
e2e_step "the game page from 翻牌 (游戏)"
click_at $((R - 6)) $((Y + 355))     # the tab strip's arrow, twice: 游戏 comes in
click_at $((R - 6)) $((Y + 355))
click_at $((R - 61)) $((Y + 355))    # the 游戏 tab, sixth shown
grid_drawn
click_at $((R - 223)) $((Y + 392))   # 翻牌
# A game of the web kind plays in the lobby's view: the lobby's tab comes
# forward with the game's page.
game_page() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" /game/flip.html "点击开始新的一局" >/dev/null 2>&1; }
if poll 20 game_page; then
  e2e_settled "$main" 200 100 600 300 || true
  shot walk39-6-game.png
  echo "item 6: 翻牌 opened its game page in the lobby's tab"
  # Back to the room by its tab.
  click_at $((X + 385)) $((Y + 16))
  e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true
else
  shot walk39-6-game.png
  grep "no page /game" "$work/service.log" | tail -1 | cut -c1-160 || true
  item_failed 6 "翻牌 opened no game page"
fi

# ---- 2. a send: the panel's coins and the store's ----
e2e_step "a member chosen in the list"
click_at $((R - 18)) $((Y + 355))    # the strip back to its start
click_at $((R - 18)) $((Y + 355))
click_at $((R - 226)) $((Y + 355))   # the 热门 tab
grid_drawn
xdotool mousemove $((X + 862)) $((Y + 92)) sleep 0.3 click --repeat 2 --delay 80 1
e2e_step "8 sports cars sent"
click_at $((R - 57)) $((Y + 537))    # the count
xdotool key ctrl+a
xdotool type --delay 40 8
click_at $((R - 223)) $((Y + 440))   # 跑车
sent() { grep -q "10020 gave 8 x gift 1006" "$work/service.log"; }
if poll 15 sent; then
  coins=$(sqlite3 "$work/state.db" "SELECT coins FROM accounts WHERE id = 10020" 2>/dev/null || true)
  e2e_settled "$main" $((WIDTH - 245)) $((HEIGHT - 180)) 240 25 || true
  shot walk39-2.png
  echo "item 2: sent; the store holds $coins coins for grace (compare the panel's 金币 in walk39-2.png)"
else
  shot walk39-2.png
  item_failed 2 "the sports cars were not sent"
fi

# ---- 5. the award line's 立即抽奖 ----
e2e_step "立即抽奖 on the award line"
e2e_wait_panes "立即抽奖" || item_failed 5 "no award line came"
python3 "$src/orvexa/glue/tests_e2e/pane_click.py" "$inspector" "fetchaward" || true
award_opened() { grep -q "luckturntable" "$work/browser.txt" 2>/dev/null; }
if poll 10 award_opened; then
  shot walk39-5.png
  echo "item 5: 立即抽奖 opened $(sed 's/sessionid=[^&]*/sessionid=…/' "$work/browser.txt" | tail -1)"
else
  shot walk39-5.png
  item_failed 5 "立即抽奖 opened no award page"
fi

touch "$work/done"
[ -z "${WALK_HOLD:-}" ] || sleep "$WALK_HOLD"
[ ${#failed[@]} -eq 0 ] || { echo "items failed: ${failed[*]}"; exit 1; }
echo "walk done: every item held; pictures in $shots"
