#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service enters room 2001 (the lobby enters it itself for the guest-level
# account "visitor", as in the room run), while another member (bob, through
# test_room_media's helper, headless with the test-pattern camera and the
# tone microphone) takes the public microphone and publishes. The client's
# performer window must show the received test pattern with an advancing
# counter; the picture is kept for review:
#   <shots>/video.png
# When the member leaves the microphone, the pattern must go from the screen.
# Then the user takes a microphone herself from the option bar's button and
# its menu (排麦, with every public microphone free): her own performer window
# must show her camera (the client runs with the test devices):
#   <shots>/video-own.png
# Last the VIP button's tip shows as a balloon and goes when the cursor
# leaves: <shots>/vip-tip.png
# Usage: video_e2e.sh <out folder> <shots folder> <source folder> <test_room_media>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import
e2e_workdir video-e2e
e2e_visitor_seed
# The visitor and bob are temporary managers of room 2001: the microphone
# queue, and a public microphone taken directly, are for members who may
# take one themselves.
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10009": 900, "10002": 900}|' "$work/seed.json"
grep -q '"10009": 900' "$work/seed.json" || { echo "the seed's room 2001 has no staff to add the visitor to"; exit 1; }
e2e_start_service "$work/seed.json"
e2e_start_xvfb
e2e_start_client MORVIA_MEDIA_TEST_DEVICES=1 MORVIA_MEDIA_NULL_AUDIO=1
e2e_visitor_enters_room "$shots/video.png"

# The other member enters, takes the public microphone and publishes until
# the stop file appears (ten minutes at most, only so that a broken run
# ends: on a busy machine the first picture may come late, and a member who
# left on a shorter clock stopped the counter the run then watched).
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_STAY_MS=600000 \
  MORVIA_E2E_STOP_FILE="$work/stop" QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/helper-home" \
  "$helper" --gtest_filter='RoomMediaE2E.APerformerPublishesTheTestPattern' >"$work/performer.log" 2>&1 &
performer=$!
pids+=($performer)
poll 30 grep -q "^publishing" "$work/performer.log" ||
  { echo "the member did not start publishing"; cat "$work/performer.log"; tail -20 "$work/service.log"; exit 1; }

# Looks at the client's screen: the pattern's counter, or nothing.
counter_on_screen() {
  local at
  at=$(e2e_pattern_on_screen "$helper") || return 1
  echo "${at%% *}"
}
first=""
pattern_shown() {
  kill -0 "$client" 2>/dev/null || { echo "the client ended"; tail -50 "$work/morvia.log"; exit 1; }
  first=$(counter_on_screen || true)
  [ -n "$first" ]
}
# The pointer off the pictures while they are read: over one it brings the
# bar of media buttons, which the run brings itself further down.
xdotool mousemove 5 5
e2e_step "the test pattern in the performer window"
poll 20 pattern_shown || true
if [ -z "$first" ]; then
  cp "$work/screen.png" "$shots/video.png" 2>/dev/null || true
  echo "the client's performer window never showed the test pattern"
  tail -30 "$work/morvia.log"; tail -20 "$work/service.log"; cat "$work/look.log" 2>/dev/null || true
  exit 1
fi
cp "$work/screen.png" "$shots/video.png"
# Advancing: a look that reads more than the look before it (not only more
# than the first, which a grab torn by a repaint could have misread high).
later="" reads=$first
advanced() {
  local now
  now=$(counter_on_screen || true)
  [ -n "$now" ] || return 1
  reads="$reads $now"
  if [ "$now" -gt "${later:-$first}" ]; then later=$now; return 0; fi
  later=$now
  return 1
}
e2e_step "the pattern's counter advancing"
poll 10 advanced ||
  { echo "the pattern's counter did not advance (read: $reads)"; cat "$work/look.log"
    tail -20 "$work/performer.log"; tail -30 "$work/morvia.log"; tail -20 "$work/service.log"; exit 1; }
cp "$work/screen.png" "$shots/video.png"

# The cursor over the picture brings the performer window's bar of media
# buttons (pop-out, video, sound, snapshot) over its lower edge, a window of
# its own: the review picture shows it once it has painted.
read -r px py pw ph < <(sed -n 's/^pattern counter=[0-9]* at \([0-9]*\),\([0-9]*\) size \([0-9]*\)x\([0-9]*\).*/\1 \2 \3 \4/p' "$work/look.log")
if [ -n "${pw:-}" ]; then
  before=$(e2e_client_windows)
  xdotool mousemove $((px + pw / 2)) $((py + ph / 3))
  e2e_wait_new_window "$before" 10 "the performer window's media buttons" ||
    { import -display "$display" -window root "$shots/video.png" 2>/dev/null || true
      echo "the cursor over the picture brought no media buttons"; exit 1; }
  import -display "$display" -window root "$shots/video.png" 2>/dev/null || true
  xdotool mousemove 5 5
fi

# The member leaves the microphone: the pattern goes from the screen.
touch "$work/stop"
wait "$performer" || { echo "the member failed"; cat "$work/performer.log"; exit 1; }
gone() { e2e_pattern_gone "$helper"; }
e2e_step "the pattern gone after the member left"
poll 15 gone || {
  echo "the performer window still shows the pattern after the member left"
  cp "$work/screen.png" "$shots/video-left.png" 2>/dev/null || true
  tail -20 "$work/performer.log"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}

# The places clicked below are those of a main frame whose top left corner
# is at (128, 18); they follow the frame wherever it was placed.
X=128 Y=18
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 18))
at() { echo "$(($1 + dx)) $(($2 + dy))"; }

# The user herself: the option bar's microphone button opens the microphone
# menu, whose 排麦 (the third entry) queues her; with the public microphones
# free the room server puts her on one at once, and her own performer window
# shows her camera (the test pattern). The picture is kept:
#   <shots>/video-own.png
before=$(e2e_client_windows)
xdotool mousemove $(at 192 732) click 1
e2e_wait_new_window "$before" 10 "the microphone menu" menu ||
  { echo "the option bar's microphone button opened no menu"; exit 1; }
xdotool key Down Down Down Return
on_mic() { grep -q "user 10009 on microphone" "$work/service.log"; }
poll 15 on_mic || { echo "排麦 did not put the user on the free microphone"; tail -30 "$work/service.log"; exit 1; }
own=""
own_shown() { own=$(counter_on_screen || true); [ -n "$own" ]; }
e2e_step "the user's own camera in her performer window"
poll 15 own_shown || true
cp "$work/screen.png" "$shots/video-own.png"
[ -n "$own" ] || { echo "the user's own performer window does not show her camera"; tail -30 "$work/morvia.log"; exit 1; }
# The same button takes her off the microphone again.
xdotool mousemove $(at 192 732) click 1
off_mic() { grep -q "user 10009 off microphone" "$work/service.log"; }
poll 15 off_mic || { echo "the microphone button did not take the user off"; tail -30 "$work/service.log"; exit 1; }
# The VIP button's tip on a screen without a compositing manager: a shaped
# balloon (never a black box) while the cursor is on the button, gone once
# the cursor has left the bar straight from the button. Kept:
#   <shots>/vip-tip.png
area=130x34+$((840 + dx))+$((595 + dy))  # above the button, where the balloon opens
import -display "$display" -window root -crop "$area" "$work/vip-before.png" 2>/dev/null
differing() {
  import -display "$display" -window root -crop "$area" "$work/vip-now.png" 2>/dev/null || return 1
  compare -metric AE "$work/vip-now.png" "$work/vip-before.png" null: 2>&1 | cut -d' ' -f1 || true
}
tip_shown() { local n; n=$(differing); [ -n "$n" ] && [ "$n" != 0 ]; }
tip_gone() { [ "$(differing)" = 0 ]; }
xdotool mousemove $(at 853 642)
e2e_step "the VIP button's tip"
poll 10 tip_shown || { echo "the VIP button's tip did not show"; exit 1; }
import -display "$display" -window root "$shots/vip-tip.png" 2>/dev/null
xdotool mousemove 640 790
e2e_step "the VIP button's tip gone after the cursor left"
poll 5 tip_gone || { echo "the VIP button's tip stayed after the cursor left ($(differing) pixels differ)"; exit 1; }
echo "counter $first -> $later on the client's screen; picture in $shots/video.png; own camera in $shots/video-own.png"
