#!/usr/bin/env bash
# End to end: the real morvia under a virtual display, with the test devices
# and a private sound server, against the local service with the shipped
# seed (and the account "visitor" at level 1400, whose level watches open
# private microphones without asking), which enters room 4003, the
# performance room, from the hall page's link. Another member (bob, through test_room_media's
# helper, headless with the test-pattern camera and the tone microphone):
#   1. performs on the performance microphone before the visitor enters:
#      the entering client's live panel must show his test pattern at once
#      and his tone must play on the client's sound server:
#        <shots>/live-late.png
#      He leaves: the pattern goes and the sound stops.
#   2. takes an open private microphone: the client watches it in a floating
#      slot (the service grants it), which plays his tone, goes with its room
#      when the lobby is shown and comes back over the main frame with the
#      room's tab, and, popped out, shows his pattern:
#        <shots>/private-slot.png
#      The slot's 关闭所有私麦 closes it: the pattern goes, the sound stops.
# Sound is measured on the client's sound server (its sink's monitor).
# Usage: media_late_e2e.sh <out folder> <shots folder> <source folder> <test_room_media>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import, python3,
# pulseaudio or parec.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-stacking.sh"
e2e_require Xvfb xdotool import python3 pulseaudio parec
e2e_workdir media-late-e2e
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10009, "account": "visitor", "password_md5": "'"$(printf demo1009 | md5sum | cut -c1-32)"'", "nickname": "访客", "level": 1400, "level2": 1400},|' \
    "$src/service/data/seed.json" >"$work/seed.json"
e2e_start_service "$work/seed.json"
e2e_start_pulse
[ ${#pulse_env[@]} -gt 0 ] || { echo "the private sound server did not come up: skipped"; exit 77; }
e2e_start_xvfb

# Bob enters room 4003 and publishes on a microphone of the kind given until
# the stop file <name> appears.
member=""
start_member() {
  local kind=$1 name=$2
  MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=4003 MORVIA_E2E_MIC_KIND=$kind MORVIA_E2E_STAY_MS=90000 \
    MORVIA_E2E_STOP_FILE="$work/stop-$name" QT_QPA_PLATFORM=offscreen MORVIA_HOME="$work/helper-$name" \
    "$helper" --gtest_filter='RoomMediaE2E.APerformerPublishesTheTestPattern' >"$work/$name.log" 2>&1 &
  member=$!
  pids+=($member)
  e2e_step "bob publishing ($name)"
  poll 30 grep -q "^publishing" "$work/$name.log" ||
    { echo "the member did not start publishing"; cat "$work/$name.log"; tail -20 "$work/service.log"; exit 1; }
}
stop_member() {
  touch "$work/stop-$1"
  wait "$member" || { echo "the member failed"; cat "$work/$1.log"; exit 1; }
}

# The pattern on the client's screen: "<counter> <x> <y>", or nothing.
look() {
  local at
  at=$(e2e_pattern_on_screen "$helper") || return 1
  echo "$at" | cut -d' ' -f1-3
}
seen=""
pattern_shown() {
  kill -0 "$client" 2>/dev/null || { echo "the client ended"; tail -50 "$work/morvia.log"; exit 1; }
  seen=$(look || true)
  [ -n "$seen" ]
}
pattern_gone() { e2e_pattern_gone "$helper"; }
# The loudness (RMS of 16-bit samples) of half a second of what the client
# plays, taken from its sound server's sink.
loudness() {
  timeout 1 env "${pulse_env[@]}" parec -d e2e_sink.monitor --raw --format=s16le --channels=1 --rate=16000 \
    >"$work/sound.raw" 2>/dev/null || true
  python3 - "$work/sound.raw" <<'PY'
import array, math, sys
data = open(sys.argv[1], "rb").read()
samples = array.array("h")
samples.frombytes(data[: len(data) // 2 * 2])
tail = samples[len(samples) // 2:]
print(int(math.sqrt(sum(s * s for s in tail) / len(tail))) if tail else 0)
PY
}
heard() { [ "$(loudness)" -gt 200 ]; }
silent() { [ "$(loudness)" -lt 50 ]; }

# 1. The late joiner's live panel.
start_member 3 performer
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client MORVIA_MEDIA_TEST_DEVICES=1 "${pulse_env[@]}" QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" \
  MORVIA_WALK_LEDGER="$ledger"
e2e_find_login_dialog
[ -n "$dialog" ] || { echo "the login dialog did not come up"; cat "$work/morvia.log"; exit 1; }
e2e_type_login visitor demo1009
e2e_enter_room_from_hall "$inspector" 4003 10009 visitor ||
  { import -display "$display" -window root "$shots/live-late.png" || true
    echo "the client did not enter room 4003"; tail -30 "$work/morvia.log"; exit 1; }
# The pointer off the picture while it is read (the sign-in left it over
# the middle of the screen, where the live panel opens).
xdotool mousemove 5 5
e2e_step "the performer's pattern in the late joiner's live panel"
poll 30 pattern_shown || true
cp "$work/screen.png" "$shots/live-late.png" 2>/dev/null || true
[ -n "$seen" ] || { echo "the live panel never showed the performer"; tail -30 "$work/morvia.log"; exit 1; }
# Advancing: a look that reads more than the look before it (a grab torn by
# a repaint could have misread the first one high).
last=${seen%% *} reads=${seen%% *}
advanced() {
  pattern_shown || return 1
  local now=${seen%% *} before=$last
  reads="$reads $now"
  last=$now
  [ "$now" -gt "$before" ]
}
poll 10 advanced || { echo "the live panel's pattern did not advance (read: $reads)"; cat "$work/look.log"; exit 1; }
cp "$work/screen.png" "$shots/live-late.png"
e2e_step "the performer's sound on the client's sound server"
poll 10 heard || { echo "the performer's sound does not play (loudness $(loudness))"; tail -30 "$work/morvia.log"; exit 1; }
stop_member performer
e2e_step "the performance gone from the screen and the speakers"
poll 15 pattern_gone || { echo "the live panel still shows the performer after he left"; exit 1; }
poll 10 silent || { echo "the performer's sound still plays after he left (loudness $(loudness))"; exit 1; }

# 2. An open private microphone, watched in a floating slot (236 x 218),
# whose picture is too small to read the pattern's counter on the screen:
# its pop-out button (at 8, 6) shows the picture enlarged, where it is read.
slot=""
slot_shown() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    if [ "${WIDTH:-0}" = 236 ] && [ "${HEIGHT:-0}" = 218 ]; then slot="$X $Y" slot_window=$w; return 0; fi
  done
  return 1
}
start_member 2 private
e2e_step "the floating slot of bob's private microphone"
poll 30 slot_shown || { import -display "$display" -window root "$shots/private-slot.png" || true
  echo "no floating slot showed the private microphone"; tail -30 "$work/morvia.log"; exit 1; }
e2e_step "bob's sound from the floating slot"
poll 10 heard || { echo "the private microphone's sound does not play (loudness $(loudness))"; tail -30 "$work/morvia.log"; exit 1; }
# The room left for the lobby (its tab's 返回大厅) and taken again by its
# tab: the slot goes with the room and comes back over the main frame, where
# nothing but the program stacks the windows.
main=$(e2e_main_window)
click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" "$@") || { echo "no control $* in the client"; exit 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
lobby_shown() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='RoomListCtrlTree|LobbyList' >/dev/null 2>&1; }
e2e_step "the lobby shown by the room tab's 返回大厅"
click_control id='^102$' tip='返回大厅'
poll 10 lobby_shown || { echo "the room tab's 返回大厅 did not show the lobby"; exit 1; }
poll 10 eval '! e2e_viewable "$slot_window"' || { echo "the floating slot stays over the lobby"; exit 1; }
e2e_step "room 4003 shown again by its tab"
click_control cls='AppTabItem'
slot_over_frame() { e2e_viewable "$slot_window" && e2e_above "$slot_window" "$main"; }
poll 10 slot_over_frame || { import -display "$display" -window root "$shots/private-slot.png" || true
  echo "the floating slot did not come back over the main frame with its room (stacking from the bottom: $(e2e_stacking | tr '\n' ' '); main $main, slot $slot_window)"; exit 1; }
slot_shown
read -r sx sy <<<"$slot"
xdotool mousemove $((sx + 18)) $((sy + 16)) click 1
e2e_step "bob's pattern in the popped-out slot"
poll 20 pattern_shown || true
cp "$work/screen.png" "$shots/private-slot.png" 2>/dev/null || true
[ -n "$seen" ] || { echo "the slot's picture does not show bob's pattern"; tail -30 "$work/morvia.log"; exit 1; }
# The slot's 关闭所有私麦 button, 42 pixels from its right edge, 8 down (17 x 15).
xdotool mousemove $((sx + 236 - 42 + 8)) $((sy + 8 + 7)) click 1
e2e_step "关闭所有私麦 closing the slot"
poll 15 pattern_gone || { echo "关闭所有私麦 did not close the slot"; import -display "$display" -window root "$work/closed.png" || true; exit 1; }
poll 10 silent || { echo "the closed slot's sound still plays (loudness $(loudness))"; exit 1; }
stop_member private
echo "live panel and private slot shown with sound; pictures in $shots/live-late.png and $shots/private-slot.png"
