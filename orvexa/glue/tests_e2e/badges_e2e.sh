#!/usr/bin/env bash
# End to end: two real morvia clients under virtual displays against the
# local service with the shipped seed: alice (one-star host of the site, main
# manager of room 2001) and bob, each entering room 2001 from the hall page.
#  1. One member, one level picture: alice takes a public microphone from the
#     option bar's button (排麦, with every microphone free) and says a line.
#     In bob's window, her row in the member list, the speaker link of her
#     line and her video window each show her level's picture (the one-star
#     host's, "7"): <shots>/level-badge.png (bob's main window).
#  2. Room dialogs close, in alice's window: the member list's 图标说明 opens
#     the icon legend, which its close button closes; the horn strip's
#     发送喇叭 opens the horn composer, which Escape closes. Each dialog's
#     window is gone afterwards. <shots>/dialog-close.png holds each dialog
#     open (left) and the room once it closed (right).
# On the way: the open room has written its log file (named "chatroom").
# Usage: badges_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir badges-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_two_clients
# Each client with the test camera and no sound device.
start_client() {
  e2e_start_xvfb
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_MEDIA_TEST_DEVICES=1 \
    MORVIA_MEDIA_NULL_AUDIO=1
}
e2e_step "alice's client"
e2e_as a
start_client
e2e_signs_into_room alice demo1001 10001 level-badge.png

# Places from a main frame's top left corner (its default size, 1022 x 738).
frame_at() {
  local WINDOW X=0 Y=0 WIDTH HEIGHT SCREEN
  main=$(e2e_main_window)
  eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
  fx=$X fy=$Y
}
at() { echo "$((fx + $1)) $((fy + $2))"; }
grab() { timeout 10 import -display "$display" -window root -crop 1022x738+$fx+$fy +repage "$1"; }
MIC_X=62 MIC_Y=714       # the option bar's microphone button
INPUT_X=472 INPUT_Y=667  # the chat input box
LEGEND_X=999 LEGEND_Y=48 # the member list's 图标说明
HORN_X=896 HORN_Y=615    # the horn strip's 发送喇叭

# ---- 1. alice on a microphone, her line, her pictures in bob's window ----
frame_at
e2e_step "alice's microphone menu"
before=$(e2e_client_windows)
xdotool mousemove $(at $MIC_X $MIC_Y) click 1
e2e_wait_new_window "$before" 10 "the microphone menu" menu || e2e_fail level-badge.png "the microphone button opened no menu"
# 上公麦, 上私麦, 排麦: 排麦 with every microphone free puts her on one.
xdotool key Down Down Down Return
e2e_step "alice on a microphone"
poll 15 grep -q "user 10001 on microphone" "$work/service.log" ||
  e2e_fail level-badge.png "排麦 did not put alice on a microphone"
# An open room writes the room's log (its day file is named "chatroom"):
# the microphone's answer is one of its lines.
e2e_step "the room's log file"
room_log() { [ -n "$(find "$work/home" -path '*/LOG/*' -name '*chatroom*' -size +0 2>/dev/null)" ]; }
poll 10 room_log || e2e_fail level-badge.png "the room wrote no log file named chatroom"

e2e_step "bob's client"
e2e_as b
start_client
e2e_signs_into_room bob demo1002 10002 level-badge.png
e2e_as a
e2e_step "alice's line"
xdotool mousemove $(at $INPUT_X $INPUT_Y) click 1
xdotool type --delay 30 "hello"
xdotool key Return
e2e_as b
# Her line in bob's panes, with her level's picture loaded in the page.
e2e_wait_panes "hello" "[picture loaded 300.gif]" ||
  e2e_fail level-badge.png "alice's line with her level picture did not reach bob"
frame_at
xdotool mousemove $(at 5 5)
e2e_settled "$main" || true  # the panes' and the video's last frames
grab "$shots/level-badge.png"
e2e_as a
frame_at

# ---- 2. room dialogs closed by their close button and by Escape ----
# Opens a dialog by a click at a place of the main frame; sets $popup.
open_dialog() {
  local before
  before=$(e2e_client_windows)
  xdotool mousemove $(at "$1" "$2") click 1
  e2e_wait_new_window "$before" 10 "$3" || e2e_fail dialog-close.png "$3 did not open"
}
gone() { ! xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$1"; }

open_dialog $LEGEND_X $LEGEND_Y "the icon legend (图标说明)"
legend=$popup
e2e_step "the icon legend's page"
legend_page() { python3 "$src/scripts/lib/page_probe.py" page "$inspector" "LevelIcon" "等级图标" 2>/dev/null; }
poll 20 legend_page || e2e_fail dialog-close.png "the icon legend shows no page"
e2e_settled "$legend" || true
grab "$work/legend-open.png"
eval "$(xdotool getwindowgeometry --shell "$legend")"
e2e_step "the icon legend's close button"
xdotool mousemove $((X + WIDTH - 17)) $((Y + 17)) click 1
poll 10 gone "$legend" || e2e_fail dialog-close.png "the icon legend's close button left it on the screen"
grab "$work/legend-closed.png"

open_dialog $HORN_X $HORN_Y "the horn composer"
horn=$popup
e2e_settled "$horn" || true
grab "$work/horn-open.png"
e2e_step "Escape in the horn composer"
eval "$(xdotool getwindowgeometry --shell "$horn")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 12)) click 1  # its caption: the keys go to it
poll 10 e2e_has_keyboard "$horn" || e2e_fail dialog-close.png "the horn composer did not take the keyboard"
# A busy machine may let the key reach the window before it listens:
# Escape again while it is still there.
escaped() {
  xdotool key Escape
  poll 3 gone "$horn"
}
poll 10 escaped || e2e_fail dialog-close.png "Escape left the horn composer on the screen"
grab "$work/horn-closed.png"
convert \( "$work/legend-open.png" "$work/legend-closed.png" +append \) \
  \( "$work/horn-open.png" "$work/horn-closed.png" +append \) -append "$shots/dialog-close.png"
echo "one level picture in the list, the line and the video ($shots/level-badge.png); dialogs closed ($shots/dialog-close.png)"
