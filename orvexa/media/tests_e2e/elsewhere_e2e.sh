#!/usr/bin/env bash
# End to end: the real morvia (client a) under a virtual display against the
# local service: the guest-level "visitor" is in room 2001 while another
# member (bob, through test_room_media's helper, headless with the test
# pattern) publishes on the public microphone, so the room's performer
# window shows his video with its logo over the picture. Then the same
# account signs in from a second client (client b, on a display of its
# own), which the lobby takes into room 2001 too: the room of client a
# closes and the main frame says "您的帐号在其它地方登录了，请注意安全！". While
# that notice is up nothing of the closed room is left on the screen: the
# video's logo went with its room. 确定 ends the notice.
# Picture: <shots>/elsewhere[-wm].png (client a's screen with the notice).
# With "wm" as the fifth argument client a's display runs openbox.
# Usage: elsewhere_e2e.sh <out folder> <shots folder> <source folder> <test_room_media> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, xwininfo or ImageMagick (or
# openbox with "wm").
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
with_wm=${5:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
source "$src/scripts/lib/e2e-stacking.sh"
e2e_require Xvfb xdotool xwininfo import convert
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
fail_picture=e2e-elsewhere$suffix-failed.png
e2e_workdir "elsewhere$suffix-e2e"
e2e_visitor_seed
# Bob is a temporary manager of room 2001: a public microphone taken
# directly is for members who may take one themselves.
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10002": 900}|' "$work/seed.json"
grep -q '"10002": 900' "$work/seed.json" || e2e_fail "$fail_picture" "the seed's room 2001 has no staff to add bob to"
e2e_start_service "$work/seed.json"
e2e_two_clients

e2e_step "the visitor's first client"
e2e_as a
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm || e2e_fail "$fail_picture" "no window manager"
e2e_start_client MORVIA_MEDIA_TEST_DEVICES=1 MORVIA_MEDIA_NULL_AUDIO=1
e2e_visitor_enters_room "$shots/$fail_picture"
e2e_wait_room_guide_closed

# Bob enters, takes the public microphone and publishes until the stop file
# appears.
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_STAY_MS=600000 \
  MORVIA_E2E_STOP_FILE="$work/stop" QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/helper-home" \
  "$helper" --gtest_filter='RoomMediaE2E.APerformerPublishesTheTestPattern' >"$work/performer.log" 2>&1 &
pids+=($!)
e2e_step "bob publishing"
poll 30 grep -q "^publishing" "$work/performer.log" || e2e_fail "$fail_picture" "bob did not start publishing"
e2e_step "bob's video on the visitor's screen"
poll 30 e2e_pattern_on_screen "$helper" >/dev/null || e2e_fail "$fail_picture" "bob's video did not come on the screen"

# The logo over the picture: a small window of the client's own (the
# picture's top left corner, a little in).
logo=""
logo_up() {
  local w WINDOW X Y WIDTH HEIGHT SCREEN
  logo=""
  for w in $(xdotool search --all --onlyvisible --pid "$client" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" -gt 0 ] && [ "$WIDTH" -lt 80 ] && [ "$HEIGHT" -lt 40 ] && e2e_viewable "$w" && logo=$w && return 0
  done
  return 1
}
e2e_step "the video's logo"
poll 20 logo_up || e2e_fail "$fail_picture" "the video shows no logo"

e2e_step "the same account from a second client"
e2e_as b
e2e_start_xvfb
e2e_start_client MORVIA_MEDIA_NULL_AUDIO=1
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail "$fail_picture" "the second client's login dialog did not come up"
e2e_type_login visitor demo1009
entered_twice() { [ "$(grep -c "user 10009 entered room 2001" "$work/service.log")" -ge 2 ]; }
poll 30 entered_twice || e2e_fail "$fail_picture" "the second client did not enter room 2001"
e2e_as a

notice=""
notice_up() { notice=$(e2e_notice 2>/dev/null || true); [ -n "$notice" ]; }
e2e_step "the notice of the sign-in elsewhere"
poll 20 notice_up || e2e_fail "$fail_picture" "the first client shows no notice of the sign-in elsewhere"
e2e_wait_painted "$notice" "the notice"
e2e_step "the closed room's logo gone while the notice is up"
logo_gone() { ! e2e_viewable "$logo"; }
poll 5 logo_gone || e2e_fail "$fail_picture" "the closed room's video logo is still on the screen under the notice"
sleep 1
logo_gone || e2e_fail "$fail_picture" "the closed room's video logo came back under the notice"
e2e_settled "$notice" || true
timeout 10 import -display "$display" -window root "$shots/elsewhere$suffix.png" || true

e2e_step "确定"
xdotool mousemove --window "$notice" 290 133 click 1
notice_gone() { ! e2e_viewable "$notice"; }
poll 10 notice_gone || e2e_fail "$fail_picture" "确定 did not end the notice"
touch "$work/stop"
echo "signed in elsewhere: the room closed with its video's logo; picture in $shots/elsewhere$suffix.png"
