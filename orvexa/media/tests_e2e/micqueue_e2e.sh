#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service with the shipped seed. Alice (a one-star host, with no right to a
# public microphone of her own) enters room 3005 from the hall page and
# chooses 排麦 in the option bar's microphone menu: the room server refuses
# the queue, the room shows the refusal ("操作权限不足") and she is on no
# microphone. The picture is kept for review:
#   <shots>/micqueue-refused.png
# Usage: micqueue_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir micqueue-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_MEDIA_TEST_DEVICES=1 \
  MORVIA_MEDIA_NULL_AUDIO=1
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail micqueue-refused.png "the login dialog did not come up"
e2e_type_login alice demo1001
e2e_enter_room_from_hall "$inspector" 3005 10001 alice || e2e_fail micqueue-refused.png "alice did not enter room 3005"

main=$(e2e_main_window)
eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
fx=$X fy=$Y
at() { echo "$((fx + $1)) $((fy + $2))"; }
# The option bar's microphone button opens the microphone menu: 上公麦,
# 上私麦, 排麦.
e2e_step "alice's microphone menu"
before=$(e2e_client_windows)
xdotool mousemove $(at 62 714) click 1
e2e_wait_new_window "$before" 10 "the microphone menu" menu ||
  e2e_fail micqueue-refused.png "the microphone button opened no menu"
xdotool key Down Down Down Return
e2e_step "the refusal of the queue"
poll 15 grep -q "user 10001 may not queue for a public microphone in room 3005" "$work/service.log" ||
  e2e_fail micqueue-refused.png "the room server did not refuse the queue"
e2e_wait_panes "操作权限不足" || e2e_fail micqueue-refused.png "the room shows no refusal"
if grep -q "user 10001 on microphone" "$work/service.log"; then
  e2e_fail micqueue-refused.png "alice reached a microphone"
fi
xdotool mousemove $(at 5 5)
e2e_settled "$main" || true
timeout 10 import -display "$display" -window root -crop 1022x738+$fx+$fy +repage "$shots/micqueue-refused.png"
echo "the queue refused in the room ($shots/micqueue-refused.png)"
