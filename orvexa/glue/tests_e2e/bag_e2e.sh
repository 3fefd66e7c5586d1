#!/usr/bin/env bash
# End to end: the bag, a box, the red packet and a gift's effect between two
# real morvia clients against one local service, each on its own virtual
# display with its own home. grace (client a) and bob (client b) enter room
# 2001 from the hall page's link; both have unticked 屏蔽道具特效. grace
# double-clicks bob's row in the member list, which makes him the gift
# panel's recipient, and then:
#   1. sends him 520 roses from the gift panel (520 typed into 数量, a click
#      on 玫瑰): the effect window plays on both screens.
#      Pictures <shots>/effect-520-sender.png (grace's screen) and
#      effect-520-receiver.png (bob's).
#   2. opens the bag from 包裹 and double-clicks its first stamp: the use
#      dialog targets bob, the chosen member (<shots>/bag-send.png); its
#      确定 puts the stamp on him: his chat tells him, grace's says it was
#      put, and both member lists show it (<shots>/bag-stamp.png, both
#      screens side by side).
#   3. double-clicks the box on the bag's 宝箱 tab: the prize pool's page
#      opens with her session; 打开宝箱 uses the box up and the page shows the
#      prize (<shots>/box.png).
#   4. clicks 88红 in the gift panel: the red packet page opens, whole on
#      the screen (<shots>/redpacket.png).
# With a fourth argument (wm) each display has a window manager (openbox):
# the item tips that come by the pointer are tooltips to it, never framed,
# so the first double-click on an item opens it (no second try).
# Usage: bag_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3 (or
# openbox with wm).
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert python3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "bag$suffix-e2e"
e2e_start_service "$src/service/data/seed.json"
e2e_two_clients
fail_picture=e2e-bag$suffix-failed.png
own_client() {
  e2e_start_xvfb
  [ -z "$with_wm" ] || e2e_start_wm
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
}
# A double-click on the bag's first cell (its tip comes with the pointer's
# rest) that must open a window of <width> x <height>; without a window
# manager a second try is allowed for a loaded machine, with one the first
# must do (a framed tip under the pointer took the double-click).
double_click_item() {
  local before=$1 width=$2 height=$3
  xdotool mousemove --window "$bag" 51 112 sleep 0.4 click --repeat 2 --delay 80 1
  poll 10 sized_window "$before" "$width" "$height" && return 0
  [ -z "$with_wm" ] || return 1
  xdotool mousemove --window "$bag" 51 112 sleep 0.4 click --repeat 2 --delay 80 1
  poll 10 sized_window "$before" "$width" "$height"
}

# Both have unticked 屏蔽道具特效 (ticked by default) in an earlier run: their
# room settings in their folders of the site "local".
mkdir -p "$work/home/Documents/morvia/local/10020" "$work/b/home/Documents/morvia/local/10002"
printf '[Room]\nbToolEffect=0\n' >"$work/home/Documents/morvia/local/10020/room.dat"
printf '[Room]\nbToolEffect=0\n' >"$work/b/home/Documents/morvia/local/10002/room.dat"

e2e_step "grace's client"
e2e_as a
own_client
e2e_signs_into_room grace demo1020 10020 "$fail_picture"
e2e_step "bob's client"
e2e_as b
own_client
e2e_signs_into_room bob demo1002 10002 "$fail_picture"

size_of() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
# The current client's visible window of <width> x <height> that came up
# after <before> (e2e_client_windows); sets $found.
found=""
sized_window() {
  local before=$1 width=$2 height=$3 w
  for w in $(comm -13 <(echo "$before") <(e2e_client_windows)); do
    [ "$(size_of "$w" WIDTH)" = "$width" ] && [ "$(size_of "$w" HEIGHT)" = "$height" ] && { found=$w; return 0; }
  done
  return 1
}

# grace's places follow her main frame's corners: the member list and the
# gift panel its top right part, the bottom bar's buttons its bottom edge.
e2e_as a
X=128 Y=30 WIDTH=1024 HEIGHT=740
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
# With a window manager the frame comes up maximised and its panes stand
# elsewhere: grace restores it first (the caption's second button from the
# right), and the places below are those of the frame's own size.
if [ -n "$with_wm" ] && [ "$WIDTH" -gt 1024 ]; then
  e2e_step "grace's frame restored to its own size"
  main_a=$(e2e_main_window)
  restored() { [ "$(size_of "$main_a" WIDTH)" = 1024 ]; }
  e2e_click_until "$main_a" $((WIDTH - 50)) 17 restored || e2e_fail "$fail_picture" "grace's frame was not restored"
  e2e_settled "$main_a" || true
  eval "$(xdotool getwindowgeometry --shell "$main_a")"
fi
e2e_step "bob's row in grace's member list"
bob_in() { python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "小波(10002)" 2>/dev/null; }
poll 15 bob_in || e2e_fail "$fail_picture" "grace's room did not tell of bob's entry"
# The second row (grace, then bob): a double-click chooses him for the chat
# and the gifts.
xdotool mousemove $((X + 862)) $((Y + 92)) sleep 0.3 click --repeat 2 --delay 80 1

# ---- 1. 520 roses: the effect on both screens ----
e2e_step "520 typed into the gift panel's 数量"
xdotool mousemove $((X + 952)) $((Y + 536)) click 1
xdotool key ctrl+a
xdotool type --delay 30 "520"
e2e_step "玫瑰 clicked"
xdotool mousemove $((X + 800)) $((Y + 380)) sleep 0.4 click 1
poll 15 grep -q "10020 gave 520 x gift 1001 to 10002" "$work/service.log" ||
  e2e_fail "$fail_picture" "the gift panel sent no 520 roses to bob"
# The effect window (950 x 650) on each screen, looked for at once: it
# plays for about ten seconds. Each screen's pictures are taken as long as
# its effect is up; the last one taken while it still was is kept.
effect_of() {
  local w
  for w in $(e2e_client_windows); do
    [ "$(size_of "$w" WIDTH)" = 950 ] && [ "$(size_of "$w" HEIGHT)" = 650 ] && { echo "$w"; return 0; }
  done
  return 1
}
effect_a="" effect_b=""
both_effects() {
  e2e_as a
  [ -n "$effect_a" ] || effect_a=$(effect_of) || true
  e2e_as b
  [ -n "$effect_b" ] || effect_b=$(effect_of) || true
  e2e_as a
  [ -n "$effect_a" ] && [ -n "$effect_b" ]
}
e2e_step "the roses' effect on both screens"
poll 30 both_effects ||
  e2e_fail effect-520-sender.png "the effect window did not play on both screens (grace: ${effect_a:-none}, bob: ${effect_b:-none})"
# Whether the current client's effect <window> is up; then its screen into
# <picture> while it still is.
effect_up() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$1"; }
picture_effect() {
  local window=$1 picture=$2
  effect_up "$window" || return 1
  timeout 10 import -display "$display" -window root "$work/effect.png" 2>/dev/null || return 0
  effect_up "$window" && cp "$work/effect.png" "$picture" && echo "$picture" >>"$e2e_a_work/effects-pictured"
  return 0
}
: >"$work/effects-pictured"
until=$((SECONDS + 60 * e2e_slow))
while [ "$SECONDS" -lt "$until" ]; do
  up=""
  e2e_as a
  picture_effect "$effect_a" "$shots/effect-520-sender$suffix.png" && up=1
  e2e_as b
  picture_effect "$effect_b" "$shots/effect-520-receiver$suffix.png" && up=1
  e2e_as a
  [ -n "$up" ] || break
done
e2e_as a
grep -q sender "$work/effects-pictured" || e2e_fail effect-520-sender.png "no picture caught grace's effect while it was up"
grep -q receiver "$work/effects-pictured" || e2e_fail effect-520-sender.png "no picture caught bob's effect while it was up"
e2e_step "the roses' line on both sides"
e2e_wait_panes "送给 小波(10002)" || e2e_fail "$fail_picture" "grace's panes show no 520 roses"
e2e_as b
e2e_wait_panes "送给 您: 520 朵 玫瑰" || e2e_fail "$fail_picture" "bob's panes show no 520 roses"
e2e_as a
effect_gone() { ! effect_up "$effect_a"; }
e2e_step "grace's effect over"
poll 30 effect_gone || true

# ---- 2. a stamp from the bag on bob ----
e2e_step "the bag from 包裹"
before=$(e2e_client_windows)
xdotool mousemove $((X + 407)) $((Y + HEIGHT - 22)) sleep 0.3 click 1
poll 15 sized_window "$before" 394 486 || e2e_fail bag-stamp.png "包裹 did not open the bag"
bag=$found
e2e_wait_painted "$bag" "the bag"
# The bag's tabs come with the service's list: 印章 first, its stamps in the
# grid (cells of 97 from (3, 64)).
e2e_settled "$bag" || true
e2e_step "the use dialog from the bag's first stamp"
before=$(e2e_client_windows)
double_click_item "$before" 284 208 || e2e_fail bag-send.png "a double-click on the bag's stamp opened no use dialog"
use=$found
e2e_wait_painted "$use" "the use dialog"
e2e_settled "$use" || true
timeout 10 import -display "$display" -window root "$shots/bag-send$suffix.png"
e2e_step "确定 on the use dialog"
xdotool mousemove --window "$use" 102 191 sleep 0.3 click 1
e2e_as b
e2e_wait_panes "光荣的鉴定为" || e2e_fail bag-stamp.png "bob was told of no stamp (the use dialog did not target him)"
e2e_as a
e2e_wait_panes "鉴定" "盖章成功" || e2e_fail bag-stamp.png "grace's room did not show the stamp put on bob"
e2e_settled "$(e2e_main_window)" || true
e2e_two_screens "$shots/bag-stamp$suffix.png"

# ---- 3. the box: the prize pool, one box opened ----
e2e_step "the bag's 宝箱 tab"
xdotool mousemove --window "$bag" 111 49 sleep 0.3 click 1
e2e_settled "$bag" || true
e2e_step "the prize pool from the box"
before=$(e2e_client_windows)
double_click_item "$before" 812 600 || e2e_fail box.png "a double-click on the box opened no prize pool"
pool=$found
pool_page() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" prizepool.html "$@" 2>/dev/null; }
poll 20 pool_page "您有 1 个宝箱" || e2e_fail box.png "the prize pool's page did not show grace's box"
e2e_step "打开宝箱"
python3 "$src/scripts/reach/page_click.py" "$inspector" prizepool.html "open=1" ||
  e2e_fail box.png "the prize pool's page has no 打开宝箱"
poll 20 pool_page "恭喜您获得" "您有 0 个宝箱" || e2e_fail box.png "the opened box showed no prize"
grep -q "user 10020 opened a box and won" "$work/service.log" || e2e_fail box.png "the service opened no box"
e2e_wait_painted "$pool" "the prize pool"
e2e_settled "$pool" || true
timeout 10 import -display "$display" -window root "$shots/box$suffix.png"
# Its close button (the caption's right end) takes it down again: it lies
# over the gift panel.
e2e_step "the prize pool closed"
pool_gone() { ! xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$pool"; }
e2e_click_until "$pool" 795 16 pool_gone || e2e_fail redpacket.png "the prize pool's close button did not close it"

# ---- 4. the red packet from the gift panel ----
e2e_step "88红 in the gift panel"
xdotool mousemove $((X + 800)) $((Y + 482)) sleep 0.4 click 1
poll 15 e2e_shown "^红包$" || e2e_fail redpacket.png "88红 opened no red packet page"
packet=$(xdotool search --onlyvisible --name "^红包$" | head -1)
red_page() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" sendredpacket.html "发红包" "2001" 2>/dev/null; }
poll 20 red_page || e2e_fail redpacket.png "the red packet page did not load with the room"
e2e_wait_painted "$packet" "the red packet page"
e2e_settled "$packet" || true
timeout 10 import -display "$display" -window root "$shots/redpacket$suffix.png"
screen_h=$(xdotool getdisplaygeometry | cut -d' ' -f2)
bottom=$(($(size_of "$packet" Y) + $(size_of "$packet" HEIGHT)))
[ "$bottom" -le "$screen_h" ] || e2e_fail redpacket.png "the red packet page runs off the screen (bottom $bottom of $screen_h)"
echo "effect on both sides, a stamp from the bag on bob, a box opened, the red packet page; pictures in $shots"
