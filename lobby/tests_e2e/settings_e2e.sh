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
wait_for() {
  local w=""
  for _ in $(seq 1 100); do
    w=$(visible "$1")
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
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
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((WIDTH - 140)) 17 sleep 0.2 click 1
  settings=$(wait_for "系统设置") && break
done
[ -n "$settings" ] || fail "the settings button opened no system settings"
sleep 0.5
grab "$settings" "$shots/settings-e2e.png" || true

# The mixer page's master slider, clicked near its left end, turns the
# private server's sink down.
if [ ${#pulse_env[@]} -gt 0 ] && command -v pactl >/dev/null 2>&1; then
  xdotool mousemove --window "$settings" 60 111 click 1
  sleep 0.5
  xdotool mousemove --window "$settings" 256 151 click 1
  sleep 0.5
  grab "$settings" "$shots/settings-mixer-e2e.png" || true
  sink_volume() { env "${pulse_env[@]}" pactl get-sink-volume e2e_sink 2>/dev/null | grep -o '[0-9]*%' | head -1; }
  poll 5 test "$(sink_volume)" != "100%" || fail "the mixer page's master slider left the sink at $(sink_volume)"
  echo "sink volume after the mixer page's slider: $(sink_volume)"
fi

# The voice page's wizard: the tone microphone fills its level meter.
xdotool mousemove --window "$settings" 60 141 click 1
sleep 0.5
wizard=""
for _ in 1 2 3; do
  xdotool mousemove --window "$settings" 199 317 sleep 0.2 click 1
  wizard=$(wait_for "语言测试向导") && break
done
[ -n "$wizard" ] || fail "the voice page's button opened no wizard"
sleep 1
grab "$wizard" "$shots/wizard-e2e.png" || true
# The meter's bar is filled at its left end (white when nothing is heard).
meter=$(convert "$shots/wizard-e2e.png" -format "%[pixel:p{46,166}]" info: 2>/dev/null || echo none)
[ "$meter" != "srgb(255,255,255)" ] && [ "$meter" != "white" ] && [ "$meter" != "none" ] ||
  fail "the level meter shows nothing of the tone: $meter"
xdotool mousemove --window "$wizard" 352 284 click 1
poll 5 test -z "$(visible "语言测试向导")" || fail "取消 left the wizard up"
# Back to the basic page for the personal settings button.
xdotool mousemove --window "$settings" 60 81 click 1

# Its 个人设置 button, then the password row of the page list.
user=""
for _ in 1 2 3; do
  xdotool mousemove --window "$settings" 58 358 sleep 0.2 click 1
  user=$(wait_for "个人设置") && break
done
[ -n "$user" ] || fail "个人设置 opened no personal settings"
xdotool windowraise "$user" 2>/dev/null || true
sleep 0.5
xdotool mousemove --window "$user" 60 218 click 1
sleep 0.5
xdotool mousemove --window "$user" 150 59 click 1
sleep 0.5
type_into() {
  xdotool mousemove --window "$user" 280 "$1" click 1
  sleep 0.2
  xdotool type --delay 30 "$2"
}
type_into 86 "demo1001"
type_into 124 "rabbit-hole-7"
type_into 162 "rabbit-hole-7"
sleep 0.3
grab "$user" "$shots/usersettings-e2e.png" || true
xdotool mousemove --window "$user" 272 359 click 1
poll 15 grep -q "login: user 10001 changed the password" "$work/service.log" ||
  fail "the password change did not reach the service"
# Neither password is written to the client's log.
if grep -rq "rabbit-hole-7\|demo1001" "$work"/home/Documents/morvia/LOG/ 2>/dev/null; then
  fail "a password is in the client's log"
fi
echo "settings e2e: ok"
