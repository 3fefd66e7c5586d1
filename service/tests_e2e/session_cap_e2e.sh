#!/usr/bin/env bash
# End to end: a member signed in past his account's sessions, with two real
# morvia clients against one local service from the shipped seed and
# settings, each on its own virtual display (two homes).
#  1. Henry signs in on client a and enters room 2001 from the hall page's
#     link; then a program beside the clients (service-load) signs him in
#     three times more: his account holds its four sessions.
#  2. Henry signs in on client b with his password: the service ends his
#     oldest session, client a's, whose room is told he signed in
#     elsewhere: client a closes the room and shows "您的帐号在其它地方登录了，
#     请注意安全！" (<shots>/session-cap[-wm].png: a's box on the left,
#     b's lobby on the right). Space on its 确定 closes the box; a word
#     typed then shows where client a's keyboard is
#     (<shots>/session-cap-after[-wm].png).
# With "wm" as the fifth argument both displays run openbox.
# Usage: session_cap_e2e.sh <out folder> <shots folder> <source folder> <service-load> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
load=$4
with_wm=${5:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert python3
[ -z "$with_wm" ] || e2e_require openbox
suffix=${with_wm:+-wm}
e2e_workdir "session-cap$suffix-e2e"
e2e_start_service "$src/service/data/seed.json"
e2e_two_clients
fail() { e2e_fail "e2e-session-cap$suffix-failed.png" "$1"; }
started() {
  e2e_start_xvfb
  [ -z "$with_wm" ] || e2e_start_wm
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$work/controls.ledger"
}
henry=10030

# 1. Henry on client a, in room 2001; then three sessions of the load.
e2e_as a
started
e2e_signs_into_room henry demo1030 "$henry" "e2e-session-cap$suffix-failed.png"
"$load" --login-port "$login_port" --member henry:demo1030 --sessions 3 --member-networks 3 --seconds 600 \
  --status "$work/load.status" >"$work/load.log" 2>&1 &
load_pid=$!
pids+=("$load_pid")
held() { [ "$(sed -n 's/^member_signed_in=//p' "$work/load.status" 2>/dev/null)" = 3 ]; }
e2e_step "the load's three sessions of henry"
poll 30 held || fail "the load did not hold three sessions of henry"

# 2. Henry on client b: client a's session, the oldest, ends with the notice.
e2e_as b
started
e2e_find_login_dialog
[ -n "$dialog" ] || fail "client b's login dialog did not come up"
e2e_type_login henry demo1030
e2e_step "henry's oldest session ended"
poll 20 grep -q "signed in elsewhere" "$work/service.log" || fail "the service ended no session of henry"
e2e_as a
box=""
notice_up() { box=$(e2e_notice) && [ -n "$box" ] && e2e_painted "$box"; }
e2e_step "client a's notice"
poll 20 notice_up || fail "client a showed no notice"
# The load's sessions end here: their comings again would end the next
# oldest sessions, b's among them, one after another.
kill "$load_pid" 2>/dev/null || true
wait "$load_pid" 2>/dev/null || true
e2e_settled "$box" || true
e2e_two_screens "$shots/session-cap$suffix.png"
# Space on the box's 确定 closes it (the box leaves Enter alone); the room
# is gone.
e2e_step "Space in client a's notice"
xdotool windowfocus "$box" 2>/dev/null || true
poll 5 e2e_has_keyboard "$box" || true
xdotool key space
gone() { ! e2e_client_windows | grep -qx "$box"; }
poll 10 gone || fail "Space did not close client a's notice"
main=$(e2e_main_window)
[ -n "$main" ] || fail "client a's main frame is gone"
xdotool type --delay 40 "afterbox"
e2e_two_screens "$shots/session-cap-after$suffix.png"
kill -0 "$client" 2>/dev/null || fail "client a ended"
echo "henry's session on client a ended with the notice when he signed in on client b past his account's sessions;" \
  "pictures in $shots/session-cap$suffix.png and $shots/session-cap-after$suffix.png"
exit 0
