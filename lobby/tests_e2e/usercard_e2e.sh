#!/bin/bash
# End to end: the real morvia under a virtual display against the local
# service. alice (10001) has bob (10002) as a friend in the service's store.
# She signs in, opens the friends panel, and "好友信息" of bob's row opens
# the user card ("用户信息") with the service's page of bob (read back
# through the web engine's inspector); "确定" (he is a friend) hides it again
# and asks for nothing.
#
# Review picture:
#   <shots>/usercard.png  the card
#
# Usage: usercard_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or sqlite3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert sqlite3
e2e_workdir usercard
e2e_start_service "$src/service/data/seed.json"
poll 10 sqlite3 "$work/state.db" "SELECT count(*) FROM contacts" >/dev/null || { echo "no contacts table"; exit 1; }
sqlite3 "$work/state.db" "INSERT INTO contacts VALUES (10001, 10002), (10002, 10001);"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"

e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail e2e-usercard-failed.png "the login dialog did not come up"
e2e_type_login alice demo1001
poll 30 grep -q "user 10001 signed in" "$work/service.log" || e2e_fail e2e-usercard-failed.png "no sign-in in 30 s"

main=$(e2e_main_window)
[ -n "$main" ] || e2e_fail e2e-usercard-failed.png "no main window"
e2e_wait_painted "$main" "the main frame"
eval "$(xdotool getwindowgeometry --shell "$main")"
# The friends button at the hall list's bottom, then bob's row (the first).
xdotool mousemove --window "$main" 122 $((HEIGHT - 24)) click 1
# The friend list has come once the lobby fetches its friends' information.
e2e_step "bob's information"
poll 15 grep -q "userinfo: information of user 10002 for 10001" "$work/service.log" ||
  e2e_fail e2e-usercard-failed.png "bob's information was not fetched"
e2e_settled "$main" || true
before=$(e2e_client_windows)
xdotool mousemove --window "$main" 100 $((32 + 63 + 111 + 24 + 15)) click 3
e2e_wait_new_window "$before" 10 "the friend's menu" menu || e2e_fail e2e-usercard-failed.png "no menu on bob's row"
# "好友信息", the menu's first item, just below and right of the cursor.
xdotool mousemove_relative 30 10 click 1
card_up() { e2e_shown "^用户信息"; }
poll 15 card_up || e2e_fail e2e-usercard-failed.png "no user card"
card=$(xdotool search --onlyvisible --name "^用户信息" | head -1)

# The text of the card's page (the engine's page whose address is the card's).
page_has() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "/userinfo.html?idx=10002" "$@"; }
poll 20 page_has "小波" "10002" 2>/dev/null || e2e_fail e2e-usercard-failed.png "the card does not show bob's page"
e2e_settled "$card" || true
eval "$(xdotool getwindowgeometry --shell "$card")"
[ "$WIDTH" = 280 ] && [ "$HEIGHT" = 280 ] || e2e_fail e2e-usercard-failed.png "the card is ${WIDTH}x${HEIGHT}"
timeout 10 import -display "$display" -window root "$work/root.png"
convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/usercard.png"

# bob is a friend: the button is "确定", which hides the card and asks nothing.
xdotool mousemove --window "$card" $((WIDTH - 4 - 75 + 30)) $((HEIGHT - 4 - 26 + 11)) click 1
card_gone() { ! card_up; }
poll 10 card_gone || e2e_fail e2e-usercard-failed.png "the card stayed after its button"
sleep 1
if grep -q "user 10001 asks 10002" "$work/service.log"; then
  e2e_fail e2e-usercard-failed.png "a friend was asked again"
fi
echo "usercard e2e: passed"
