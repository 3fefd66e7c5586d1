#!/usr/bin/env bash
# End to end: the real morvia under a virtual display (the visitor in room
# 2001, with the test devices) is asked for a one-on-one video by another
# member (bob, through test_room_media's helper, headless on the real media
# library). The invitation line reaches the client's chat view; its "同意"
# link is clicked in the client's page; the one-on-one dialog opens and the
# client's camera reaches bob. The screen is kept for review:
#   <shots>/vchat.png
# Then bob ends it and the client's dialog closes.
# Usage: vchat_e2e.sh <out folder> <shots folder> <source folder> <test_room_media>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir vchat-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client MORVIA_MEDIA_TEST_DEVICES=1 MORVIA_MEDIA_NULL_AUDIO=1 QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/vchat.png"

fail() {
  echo "$1"
  import -display "$display" -window root "$shots/vchat.png" || true
  tail -30 "$work/morvia.log"; tail -20 "$work/service.log"; cat "$work/peer.log" 2>/dev/null || true
  exit 1
}

MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_INVITE=10009 MORVIA_E2E_STAY_MS=90000 \
  MORVIA_E2E_STOP_FILE="$work/stop" QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/helper-home" \
  "$helper" --gtest_filter='RoomMediaE2E.APeerAsksTheClientForAOneOnOneVideo' >"$work/peer.log" 2>&1 &
peer=$!
pids+=($peer)
poll 30 grep -q "^invited" "$work/peer.log" || fail "bob did not invite the client"

# The invitation line's agree link, clicked in the client's chat page.
agree() { python3 "$src/orvexa/glue/tests_e2e/pane_click.py" "$inspector" "AskVChat_Agree" 2>/dev/null; }
before=$(e2e_client_windows)
e2e_step "the invitation line's agree link"
poll 30 agree || fail "the invitation line never showed its agree link"
e2e_step "the one-on-one's start at bob"
poll 20 grep -q "^running" "$work/peer.log" || fail "the one-on-one did not start"
e2e_step "the client's camera at bob"
poll 30 grep -q "^seeing counter=" "$work/peer.log" || fail "the client's camera did not reach bob"
# The picture once the one-on-one dialog (it draws its caption itself: a
# new window of the client over 400 pixels wide, where the notice sliding in
# at the screen's corner is narrower) has come up and painted.
vchat_dialog=""
vchat_up() {
  local w WINDOW X Y WIDTH HEIGHT SCREEN
  for w in $(comm -13 <(echo "$before") <(e2e_client_windows)); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" -gt 400 ] && vchat_dialog=$w && return 0
  done
  return 1
}
e2e_step "the one-on-one dialog"
poll 20 vchat_up || fail "the one-on-one dialog did not come up"
e2e_wait_painted "$vchat_dialog" "the one-on-one dialog"
import -display "$display" -window root "$shots/vchat.png"

# Bob ends it: the client is off the one-on-one again.
touch "$work/stop"
wait "$peer" || fail "bob's side failed"
grep -q "^ended" "$work/peer.log" || fail "the end did not reach bob"
poll 15 grep -q "one-on-one of 10002 and 10009 ended" "$work/service.log" || fail "the service did not end the pair"
echo "$(grep '^seeing' "$work/peer.log") at bob; picture in $shots/vchat.png"
