#!/usr/bin/env bash
# End to end: a walk through the room of the real morvia under a virtual
# display, with two clients against one local service and a private sound
# server. Room 2001's owner ("visitor", a guest-level account the lobby takes
# into the room by itself) and a second guest-level member ("visitor2").
#  1. The owner's first sign-in shows the room guide over the main window
#     (<shots>/guide.png); it steps on and closes by itself.
#  2. The option bar's speaker slider starts at the sound server's volume and
#     a click on it sets the server's volume, read back with pactl
#     (<shots>/slider.png).
#  3. The second member enters; the owner clicks the toolbar's colour bar
#     button and the bar reaches the second member's public pane
#     (<shots>/colourbar.png, the second member's window).
#  4. The owner's client is closed and started again: the second sign-in
#     shows no guide.
#  5. A new service whose lobby takes guests into room 4002 (the H2 layout):
#     the room at the client's default width with nothing overlapping
#     (<shots>/layout-h2-1022.png).
# Usage: walk_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
# The first sign-in of its member: the room guide is what this run looks at.
e2e_first_sign_in=1
e2e_require Xvfb xdotool import convert compare python3
e2e_workdir walk-e2e
e2e_visitor_seed
# The visitor owns room 2001 (colour bars need a room level); a second guest.
sed -i -e 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10009": 1400}|' \
  -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "visitor2", "password_md5": "'"$(printf demo1010 | md5sum | cut -c1-32)"'", "nickname": "访客二", "level": 0},|' \
  "$work/seed.json"
grep -q '"10009": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: no owner made"; exit 1; }
e2e_start_service "$work/seed.json" "simulated_members = 2001:4"
service_pid=${pids[-1]}
e2e_start_xvfb

# A private silent sound server (the slider step is skipped without it).
e2e_start_pulse
command -v pactl >/dev/null 2>&1 || pulse_env=()
pa() { env "${pulse_env[@]}" pactl "$@"; }
sink_volume() { pa get-sink-volume e2e_sink 2>/dev/null | grep -o '[0-9]*%' | head -1 | tr -d '%'; }
[ ${#pulse_env[@]} -eq 0 ] || pa set-sink-volume e2e_sink 40%

inspector=$(e2e_free_port)
inspector_b=$(e2e_free_port)
entries() { grep -c "user $1 entered room $2" "$work/service.log" 2>/dev/null || true; }
# A picture of one window, cut from the whole screen.
grab() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  timeout 10 import -display "$display" -window root "$work/root.png" 2>/dev/null || return 1
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2" 2>/dev/null
}
# Whether a window of the given client covers its main window's place
# exactly (the room guide does).
guide_over() {
  local pid=$1 main w WIDTH HEIGHT X Y SCREEN WINDOW mw mh mx my
  main=$(client=$pid e2e_main_window)
  [ -n "$main" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
  mw=${WIDTH:-0} mh=${HEIGHT:-0} mx=${X:-0} my=${Y:-0}
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
    [ "$w" = "$main" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" = "$mw" ] && [ "${HEIGHT:-0}" = "$mh" ] && [ "${X:-0}" = "$mx" ] && [ "${Y:-0}" = "$my" ] && return 0
  done
  return 1
}
no_guide_over() { ! guide_over "$1"; }

# ---- 1. the owner's first sign-in: the guide ----
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" "${pulse_env[@]}"
client_a=$client
e2e_visitor_enters_room "$shots/guide.png"
e2e_step "the room guide over the owner's main window"
poll 20 guide_over "$client_a" || e2e_fail guide.png "the first sign-in showed no room guide"
# The screen while the guide steps on; the review picture is the one that
# differs most from the screen after the guide closed (a step's callout, not
# the moment between two steps).
e2e_step "the room guide's steps, until it closed"
frames=0
guide_frame() {
  guide_over "$client_a" || return 0
  timeout 10 import -display "$display" -window root "$work/guide-$frames.png" 2>/dev/null || true
  frames=$((frames + 1))
  return 1
}
poll 30 guide_frame || e2e_fail guide.png "the room guide did not close"
timeout 10 import -display "$display" -window root "$work/after-guide.png"
best=-1
for frame in "$work"/guide-*.png; do
  [ -f "$frame" ] || continue
  differs=$(compare -metric AE -fuzz 3% "$frame" "$work/after-guide.png" null: 2>&1 | awk '{printf "%d", $1}' || true)
  [[ "$differs" =~ ^[0-9]+$ ]] || continue
  if [ "$differs" -gt "$best" ]; then best=$differs; cp "$frame" "$shots/guide.png"; fi
done
[ "$best" -gt 0 ] || e2e_fail guide.png "the room guide drew nothing over the main window"
e2e_wait_panes "登录房间成功" || e2e_fail walk-failed.png "the owner's panes show no login tip"

main_a=$(e2e_main_window)
# Places in the main window (1022 x 738 at its default size): the option
# bar's speaker slider near its left end, the toolbar's colour bar button.
SLIDER_X=212 SLIDER_Y=704
BAR_X=505 BAR_Y=624
X=0 Y=0
eval "$(xdotool getwindowgeometry --shell "$main_a" 2>/dev/null || true)"
ax=$X ay=$Y

# ---- 2. the option bar's speaker slider ----
if [ ${#pulse_env[@]} -gt 0 ]; then
  e2e_step "the speaker slider at the server's volume"
  timeout 10 import -display "$display" -window root "$work/before-slider.png" || true
  before=$(sink_volume)
  xdotool mousemove $((ax + SLIDER_X)) $((ay + SLIDER_Y)) click 1
  e2e_step "the sound server's volume after the slider"
  moved() { [ "$(sink_volume)" != "$before" ]; }
  poll 10 moved || e2e_fail slider.png "the speaker slider left the sound server at $(sink_volume)%"
  echo "sink volume: $before% before the slider, $(sink_volume)% after it"
  grab "$main_a" "$shots/slider.png" || true
fi

# ---- 3. a colour bar from the owner, seen by the second member ----
e2e_step "the second member's client"
e2e_start_second_client "$inspector_b" "${pulse_env[@]}" ||
  e2e_fail walk-failed.png "the second client showed no login dialog"
entered_b=$(entries 10010 2001)
e2e_type_login visitor2 demo1010
e2e_step "the second member's entry into room 2001"
in_room_b() { [ "$(entries 10010 2001)" -gt "$entered_b" ]; }
poll 30 in_room_b || e2e_fail walk-failed.png "the second member did not enter room 2001"
# Its own first room shows the guide too; the pane is read once it closed.
poll 5 guide_over "$client_b" || true
poll 30 no_guide_over "$client_b" || e2e_fail walk-failed.png "the second member's guide did not close"
panes_b() { python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector_b" "$@"; }
wait_panes_b() {
  local until=$((SECONDS + 45 * e2e_slow))
  while [ "$SECONDS" -lt "$until" ]; do panes_b "$@" 2>/dev/null && return 0; sleep 0.5; done
  panes_b "$@" || true
  return 1
}
wait_panes_b "登录房间成功" || e2e_fail walk-failed.png "the second member's panes show no login tip"

e2e_step "the owner's colour bar"
xdotool windowactivate --sync "$main_a" 2>/dev/null || xdotool windowraise "$main_a"
xdotool mousemove $((ax + BAR_X)) $((ay + BAR_Y)) click 1
wait_panes_b "[picture loaded cw" || e2e_fail colourbar.png "the colour bar did not reach the second member"
main_b=$(client=$client_b e2e_main_window)
xdotool windowactivate --sync "$main_b" 2>/dev/null || xdotool windowraise "$main_b"
e2e_settled "$main_b" || true  # the pane's last frame
grab "$main_b" "$shots/colourbar.png"
kill "$client_b" 2>/dev/null || true

# ---- 4. the owner's second sign-in: no guide ----
e2e_step "the owner's client closed"
kill "$client_a" 2>/dev/null || true
wait "$client_a" 2>/dev/null || true
entered=$(entries 10009 2001)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" "${pulse_env[@]}"
client_a=$client
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail walk-failed.png "the login dialog did not come up again"
e2e_type_login visitor demo1009
e2e_step "the owner's second entry into room 2001"
in_room_a() { [ "$(entries 10009 2001)" -gt "$entered" ]; }
poll 30 in_room_a || e2e_fail walk-failed.png "the owner did not enter room 2001 again"
e2e_wait_panes "登录房间成功" || e2e_fail walk-failed.png "the owner's panes show no login tip"
# The guide of the first sign-in came up within a second of this point.
if poll 3 guide_over "$client_a"; then e2e_fail walk-failed.png "the second sign-in showed the room guide again"; fi
kill "$client_a" 2>/dev/null || true
wait "$client_a" 2>/dev/null || true

# ---- 5. the H2 layout at the client's default width ----
e2e_step "a service whose lobby takes guests into room 4002"
kill "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
# A new database: the seed's site values go in only when the database is made.
rm -f "$work/ports" "$work"/state.db*
sed 's|"autorooms": "2001"|"autorooms": "4002"|' "$work/seed.json" >"$work/seed-h2.json"
e2e_start_service "$work/seed-h2.json" "simulated_members = 4002:6"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" "${pulse_env[@]}"
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail walk-failed.png "the login dialog did not come up for room 4002"
e2e_type_login visitor demo1009
e2e_step "the owner's entry into room 4002"
poll 30 grep -q "user 10009 entered room 4002" "$work/service.log" || e2e_fail layout-h2-1022.png "no entry into room 4002"
e2e_wait_panes "登录房间成功" || e2e_fail layout-h2-1022.png "room 4002's panes show no login tip"
main=$(e2e_main_window)
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" = 1022 ] || echo "note: the main window is $WIDTH wide"
e2e_settled "$main" || true  # the videos' and pages' last frames
grab "$main" "$shots/layout-h2-1022.png"
echo "walk done: guide once, slider, colour bar, H2; pictures in $shots"
