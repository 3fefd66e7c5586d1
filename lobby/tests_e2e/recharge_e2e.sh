#!/usr/bin/env bash
# End to end: a new member goes from no coins to a gift and a song. She
# registers in the client; the lobby's 充值 opens the service's recharge page
# (in the client's own page window: the desktop has no browser), where she
# types her password, keeps 10 元 and confirms: 1000 coins and 100 shells
# are hers. In room 2001, where alice is (a helper program signs her in),
# she gives alice a 香水 from the gift panel and requests alice's first song
# from the member list's user menu (点歌), typing her wishes: the service
# takes both and charges her. Pictures <shots>/recharge-page.png,
# recharge-gift.png and recharge-song.png (-wm with openbox).
# Usage: recharge_e2e.sh <out folder> <shots folder> <source folder> <gift glue helper> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
with_wm=${5:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "recharge$suffix"
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger" \
  MORVIA_REACH_LEDGER="$work/reach.txt" BROWSER=
fail() { e2e_fail "e2e-recharge-failed$suffix.png" "$1"; }
coins() {
  python3 -c 'import sqlite3,sys; print(*sqlite3.connect(sys.argv[1]).execute("SELECT coins, points FROM accounts WHERE id = ?", (int(sys.argv[2]),)).fetchone())' \
    "$work/state.db" "$1"
}
page_holds() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "$1" "$2" >/dev/null 2>&1; }
# The middle of element <selector> of the page whose address holds <page>,
# in its window: its web view lies <vy> below the window's top.
click_in_page() {
  local page=$1 window=$2 vy=$3 selector=$4 at x y
  at=$(python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "$page" \
    "(function () { var e = document.querySelector('$selector'); if (!e) return '';
       var r = e.getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()" \
    2>/dev/null | sed '/^$/d' | tail -1)
  [ -n "$at" ] || return 1
  read -r x y <<<"$at"
  echo "$x $((vy + y))"
}

# ---- registered in the client ----
poll 30 e2e_shown "^登录" || fail "the login dialog did not come up"
dialog=$(xdotool search --onlyvisible --name "^登录" | head -1)
e2e_wait_painted "$dialog" "the login dialog"
e2e_open_registration || fail "用户注册 opened no registration page"
e2e_settled "$reg" || true
e2e_type_into_page register.html "$reg" 190 95 name "payer" || fail "the page's account field does not hold payer"
e2e_type_into_page register.html "$reg" 190 124 pwd "fresh2026" || fail "the page's password field does not hold it"
xdotool mousemove --window "$reg" 70 161 click 1
created() { grep -q 'register: account [0-9]* "payer" created' "$work/service.log"; }
poll 10 created || fail "the service created no account"
id=$(sed -n 's/.*register: account \([0-9]*\) "payer" created.*/\1/p' "$work/service.log" | head -1)
poll 30 grep -q "login: user $id .*signed in" "$work/service.log" || fail "the new member $id did not sign in"
[ "$(coins "$id")" = "0 0" ] || fail "the new member starts with $(coins "$id")"

# ---- 充值: the service's recharge page ----
e2e_step "the lobby's 充值"
poll 20 e2e_painted "$(e2e_main_window)" || true
before=$(e2e_client_windows)
at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" tip='^充值$') || fail "no 充值 in the lobby"
# shellcheck disable=SC2086
xdotool mousemove $at click 1
e2e_step "the recharge page's window"
page_came() { e2e_large_window_came "$before" && e2e_painted "$new"; }
poll 30 page_came || fail "充值 opened no page window"
page=$new
e2e_step "the recharge page loaded"
poll 60 page_holds recharge.html "document.readyState === 'complete' && !!document.getElementById('pay')" ||
  fail "the recharge page did not load"
read -r px py < <(click_in_page recharge.html "$page" 32 '#pwd') || fail "the page has no password field"
e2e_type_into_page recharge.html "$page" "$px" "$py" pwd fresh2026 || fail "the page's password field does not hold it"
read -r bx by < <(click_in_page recharge.html "$page" 32 '#pay') || fail "the page has no 确认充值"
e2e_step "确认充值"
xdotool mousemove --window "$page" "$bx" "$by" click 1
poll 10 page_holds recharge.html "document.getElementById('result').textContent.indexOf('充值成功') >= 0" ||
  fail "the page did not say 充值成功"
[ "$(coins "$id")" = "1000 100" ] || fail "the member holds $(coins "$id") after the recharge"
e2e_settled "$page" || true
import -display "$display" -window root "$shots/recharge-page$suffix.png"
e2e_step "the page window closed by Escape"
xdotool key Escape
poll 10 eval '! e2e_client_windows | grep -qx "$page"' || fail "Escape did not close the page window"
echo "recharge: the new member $id recharged 10 元 on the service's page: $(coins "$id")"

# ---- a gift and a song in room 2001, where alice is ----
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_FROM=alice:demo1001 MORVIA_E2E_GIFTS="" \
  MORVIA_E2E_STAY_MS=600000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
pids+=($!)
poll 30 grep -q "user 10001 entered room 2001" "$work/service.log" || fail "alice did not enter room 2001"
e2e_enter_room_from_hall "$inspector" 2001 "$id" payer || fail "the new member did not enter room 2001"
main=$(e2e_main_window)
X=128 Y=30 WIDTH=1024 HEIGHT=740
eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
# A window manager brings the frame up maximised: restored to its own size
# (the caption's second button from the right), the places below hold.
if [ "$WIDTH" -gt 1024 ]; then
  e2e_step "the frame restored to its own size"
  restored() { xdotool getwindowgeometry --shell "$main" 2>/dev/null | grep -qx "WIDTH=1024"; }
  e2e_click_until "$main" $((WIDTH - 50)) 17 restored || fail "the frame was not restored"
  e2e_settled "$main" || true
  eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
fi
P=$((X + WIDTH - 247)) dx=$((X - 128)) dy=$((Y - 30))
# The member list's first row: alice (above a new member by her level).
e2e_step "alice chosen in the member list"
xdotool mousemove $((1000 + dx)) $((102 + dy)) sleep 0.3 click --repeat 2 --delay 80 1
xdotool mousemove $((P + 21)) $((Y + 355)) sleep 0.3 click 1  # the first tab, 热门
e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true
e2e_step "香水 (热门's fourth gift) sent"
gave() { grep -q "$id gave 1 x gift 1004 to 10001" "$work/service.log"; }
for _ in 1 2 3; do
  xdotool mousemove $((P + 24 + 3 * 46)) $((Y + 393)) sleep 0.3 click 1
  poll 10 gave && break
done
gave || fail "the gift panel sent no 香水 to alice"
poll 10 eval '[ "$(coins "$id")" = "900 100" ]' || fail "the member holds $(coins "$id") after the gift"
e2e_wait_panes "送给" || fail "the room shows no line of the gift"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/recharge-gift$suffix.png"

e2e_step "点歌 from the user menu on alice's row"
e2e_open_menu $((1000 + dx)) $((102 + dy)) || fail "no user menu on alice's row"
e2e_menu_click 60 98
poll 15 e2e_shown "^点歌单$" || fail "点歌 opened no song manager"
manager=$(xdotool search --onlyvisible --name "^点歌单$" | head -1)
e2e_wait_painted "$manager" "the song manager"
e2e_settled "$manager" || true
xdotool mousemove --window "$manager" 359 65 click 1
poll 10 e2e_shown "^给她/他点歌$" || { xdotool mousemove --window "$manager" 359 65 click 1; poll 10 e2e_shown "^给她/他点歌$"; } ||
  fail "点歌 opened no song request"
request=$(xdotool search --onlyvisible --name "^给她/他点歌$" | head -1)
e2e_wait_painted "$request" "the song request"
poll 5 e2e_has_keyboard "$request" || fail "the song request did not take the keyboard"
xdotool type --delay 30 "happy"
xdotool key Return
poll 10 grep -q "$id gave 1 x gift 301 to 10001" "$work/service.log" || fail "the service took no song request"
poll 10 eval '[ "$(coins "$id")" = "900 0" ]' || fail "the member holds $(coins "$id") after the song"
e2e_wait_panes "点播歌曲《月亮代表我的心》，并送上祝福寄语【happy】" || fail "the room shows no line of the song"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/recharge-song$suffix.png"
touch "$work/done"
echo "recharge: the new member $id recharged, gave alice a 香水 and requested her song ($(coins "$id") left)"
