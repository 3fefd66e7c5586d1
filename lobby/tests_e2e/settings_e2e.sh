#!/usr/bin/env bash
# End to end: the settings dialogs of the real morvia under a virtual
# display against the local service. After alice signs in, the main frame's
# settings button opens the system settings (its basic page), whose
# voice page opens the media wizard (the test devices stand in for sound
# hardware), and its "个人设置" button opens the personal settings; on their password page the
# script turns the switch on, types the old password and a new one twice
# and presses 确定. The service must log the change; the new password then
# signs in on the service's login port (checked by the service's log of the
# change only: a second client is not started). Pictures for review:
#   <shots>/settings-e2e.png       the system settings over the main frame
#   <shots>/settings-mixer-e2e.png its mixer page after the master slider was
#                                  clicked (with a private sound server)
#   <shots>/wizard-e2e.png         the media wizard on the test microphone
#   <shots>/usersettings-e2e.png   the personal settings' password page, filled
# Usage: settings_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert
e2e_workdir settings
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
# A private silent sound server for the mixer page.
e2e_start_pulse
e2e_start_client MORVIA_MEDIA_TEST_DEVICES=1 "${pulse_env[@]}"

fail() {
  timeout 10 import -display "$display" -window root "$shots/settings-e2e-failed.png" 2>/dev/null || true
  echo "$1"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true; }
# Waits (7 s on a quiet machine) for a visible window of that name; prints
# it (the step is named by the caller: this one's output is the id).
wait_for() {
  local w=""
  found() { w=$(visible "$1"); [ -n "$w" ]; }
  poll 7 found "$1" || return 1
  echo "$w"
}
# A picture of one window, cut from the whole screen.
grab() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  timeout 10 import -display "$display" -window root "$work/root.png" 2>/dev/null || return 1
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2" 2>/dev/null
}

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login alice demo1001
e2e_step "the sign-in (the login dialog hidden)"
signed_in() { [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; }
poll 30 signed_in || fail "no sign-in within $((30 * e2e_slow)) s"
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"

# The caption's settings button: the fifth from the right, 30 wide, 5 from the edge.
eval "$(xdotool getwindowgeometry --shell "$main")"
settings=""
e2e_step "the system settings from the caption's button"
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((WIDTH - 140)) 17 click 1
  settings=$(wait_for "系统设置") && break
done
[ -n "$settings" ] || fail "the settings button opened no system settings"
e2e_wait_painted "$settings" "the system settings"
grab "$settings" "$shots/settings-e2e.png" || true
# A row of a page list (<window> <x> <y>), clicked until the dialog's page
# (349 x 307 from (122, 32) in both dialogs) shows another page.
show_page() {
  local try
  for try in 1 2 3; do
    e2e_until_changed 5 "$1" 122 32 349 307 "the page of the row at ($2, $3)" \
      xdotool mousemove --window "$1" "$2" "$3" click 1 && return 0
  done
  fail "the page list's row at ($2, $3) showed no other page"
}
page() { show_page "$settings" "$1" "$2"; }

# The mixer page's master slider, clicked near its left end, turns the
# private server's sink down.
if [ ${#pulse_env[@]} -gt 0 ] && command -v pactl >/dev/null 2>&1; then
  page 60 111
  sink_volume() { env "${pulse_env[@]}" pactl get-sink-volume e2e_sink 2>/dev/null | grep -o '[0-9]*%' | head -1; }
  turned_down() { [ "$(sink_volume)" != "100%" ]; }
  e2e_step "the sink turned down by the mixer page's master slider"
  xdotool mousemove --window "$settings" 256 151 click 1
  poll 5 turned_down || fail "the mixer page's master slider left the sink at $(sink_volume)"
  e2e_settled "$settings" || true
  grab "$settings" "$shots/settings-mixer-e2e.png" || true
  echo "sink volume after the mixer page's slider: $(sink_volume)"
fi

# The voice page's wizard: the tone microphone fills its level meter.
page 60 141
wizard=""
e2e_step "the wizard from the voice page's button"
for _ in 1 2 3; do
  xdotool mousemove --window "$settings" 199 317 click 1
  wizard=$(wait_for "语言测试向导") && break
done
[ -n "$wizard" ] || fail "the voice page's button opened no wizard"
# The meter's bar is filled at its left end (white when nothing is heard).
meter=none
meter_filled() {
  grab "$wizard" "$shots/wizard-e2e.png" || return 1
  meter=$(convert "$shots/wizard-e2e.png" -format "%[pixel:p{46,166}]" info: 2>/dev/null || echo none)
  [ "$meter" != "srgb(255,255,255)" ] && [ "$meter" != "white" ] && [ "$meter" != "none" ]
}
e2e_step "the wizard's level meter showing the tone"
poll 10 meter_filled || fail "the level meter shows nothing of the tone: $meter"
xdotool mousemove --window "$wizard" 352 284 click 1
poll 5 test -z "$(visible "语言测试向导")" || fail "取消 left the wizard up"
# Back to the basic page for the personal settings button.
page 60 81

# Its 个人设置 button, then the password row of the page list.
user=""
e2e_step "the personal settings from 个人设置"
for _ in 1 2 3; do
  xdotool mousemove --window "$settings" 58 358 click 1
  user=$(wait_for "个人设置") && break
done
[ -n "$user" ] || fail "个人设置 opened no personal settings"
xdotool windowraise "$user" 2>/dev/null || true
e2e_wait_painted "$user" "the personal settings"
show_page "$user" 60 218
# The page's switch (its tick at (142, 48)) turns the fields on.
e2e_until_changed 5 "$user" 142 48 22 22 "the password switch turned on" \
  xdotool mousemove --window "$user" 150 59 click 1 || fail "the password switch did not turn"
# The three fields (160 x 20 from (225, 76), 38 apart; their insides 154 x
# 14 from 3 pixels in): each shows its dots before the next is clicked.
type_into() { e2e_type_into "$user" 228 "$1" 154 14 "$2" || fail "the field at y $1 does not show what was typed"; }
type_into 79 "demo1001"
type_into 117 "rabbit-hole-7"
type_into 155 "rabbit-hole-7"
grab "$user" "$shots/usersettings-e2e.png" || true
xdotool mousemove --window "$user" 272 359 click 1
poll 15 grep -q "login: user 10001 changed the password" "$work/service.log" ||
  fail "the password change did not reach the service"
# Neither password is written to the client's log.
if grep -rq "rabbit-hole-7\|demo1001" "$work"/home/Documents/morvia/LOG/ 2>/dev/null; then
  fail "a password is in the client's log"
fi
echo "settings e2e: ok"
