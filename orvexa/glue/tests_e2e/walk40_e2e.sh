#!/usr/bin/env bash
# End to end: a walk of the room's own role, chat panes and media in the real
# morvia under a virtual display, with two clients against one local service
# and a private sound server. Carol (10003, level 400: a star host) owns room
# 2001; bob (10002) is an ordinary member.
#  1. Carol's quick-reply menu offers 编辑欢迎词 (the ledger holds its entry)
#     and her user menu on a member shows the manager items
#     (<shots>/walk40-1-quickreply.png, <shots>/walk40-1-usermenu.png). She
#     sets a welcome text through 编辑欢迎词; bob enters and his panes show
#     it (<shots>/walk40-1-welcome.png, bob's window).
#  3. The divider between carol's public and private panes is dragged up:
#     the screen under the old and the new place changes
#     (<shots>/walk40-3.png).
#  6. Carol goes on a microphone with the test camera, clicks the video
#     bar's 拍照: the "拍照成功 点击查看" line shows, a picture file is
#     written, and its link opens the snapshot folder through the desktop's
#     opener (a stand-in xdg-open of this run records what it was given)
#     (<shots>/walk40-6.png).
#  9. 系统设置 → 语音设置 → 语音测试向导 → 下一步 → 播放测试音: a sink input
#     comes up on the private sound server (<shots>/walk40-9.png). Skipped
#     without pulseaudio and pactl.
#  8. Room 3001 (the H layout) at the client's default size
#     (<shots>/walk40-8.png), then room 2002 (the ten-room layout, its horn
#     strip below the gift panel) in a third room tab (<shots>/walk40-2002.png).
# Places are the main window's at its default size (1024 x 740 at 128,30 on
# a 1280 x 800 screen), taken from its corner.
# Usage: walk40_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert compare python3
e2e_workdir walk40-e2e
cp "$src/service/data/seed.json" "$work/seed.json"
e2e_start_service "$work/seed.json" "simulated_members = 2001:4"
e2e_start_xvfb
# WALK_WM=1: with a window manager (openbox) on the display.
[ "${WALK_WM:-0}" = 1 ] && e2e_start_wm
e2e_start_pulse
command -v pactl >/dev/null 2>&1 || pulse_env=()
pa() { env "${pulse_env[@]}" pactl "$@"; }

# A stand-in for the desktop's opener: records what it was asked to open.
mkdir -p "$work/stub"
cat >"$work/stub/xdg-open" <<EOF
#!/bin/sh
echo "xdg-open \$*" >>"$work/xdg-open.log"
EOF
chmod +x "$work/stub/xdg-open"

inspector=$(e2e_free_port)
inspector_b=$(e2e_free_port)
ledger="$work/built.txt"
entries() { grep -c "user $1 entered room $2" "$work/service.log" 2>/dev/null || true; }
shot() { timeout 10 import -display "$display" -window root "$shots/$1" 2>/dev/null || true; }
click_link() { python3 "$src/scripts/reach/page_click.py" "$1" lobby.html "roomid=$2&"; }

# ---- carol into room 2001 ----
e2e_start_client PATH="$work/stub:$PATH" QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" \
  MORVIA_REACH_LEDGER="$ledger" MORVIA_MEDIA_TEST_DEVICES=1 "${pulse_env[@]}"
client_a=$client
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail walk40-failed.png "the login dialog did not come up"
e2e_type_login carol demo1003
e2e_step "carol's entry into room 2001"
poll 30 click_link "$inspector" 2001 || e2e_fail walk40-failed.png "the hall has no link of room 2001"
poll 30 grep -q "user 10003 entered room 2001" "$work/service.log" || e2e_fail walk40-failed.png "room 2001 not entered"
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || e2e_fail walk40-failed.png "carol's panes show no login tip"
main_a=$(e2e_main_window)
X=0 Y=0
eval "$(xdotool getwindowgeometry --shell "$main_a")"
# With openbox the frame comes up maximised: carol restores it first (the
# caption's second button from the right), so the places below are those of
# the frame's own size.
if [ "${WALK_WM:-0}" = 1 ] && [ "$WIDTH" -gt 1024 ]; then
  e2e_step "carol's frame restored to its own size"
  restored() { xdotool getwindowgeometry --shell "$main_a" 2>/dev/null | grep -qx "WIDTH=1024"; }
  e2e_click_until "$main_a" $((WIDTH - 50)) 17 restored || e2e_fail walk40-failed.png "carol's frame was not restored"
  e2e_settled "$main_a" || true
  eval "$(xdotool getwindowgeometry --shell "$main_a")"
fi
at() { echo "$(($1 + X - 128)) $(($2 + Y - 30))"; }

# ---- 3. the divider between the chat panes ----
e2e_step "the divider dragged"
timeout 10 import -display "$display" -window root "$work/before-drag.png"
read -r dx dy <<<"$(at 650 436)"
xdotool mousemove "$dx" "$dy" mousedown 1
xdotool mousemove "$dx" $((dy - 40))
xdotool mousemove "$dx" $((dy - 106)) mouseup 1
# The strip from the old divider's place up to the new one changes.
strip_changed() {
  timeout 10 import -display "$display" -window root "$work/after-drag.png" || return 1
  local differs crop="480x120+$((dx - 240))+$((dy - 115))"
  convert "$work/before-drag.png" -crop "$crop" +repage "$work/strip-before.png"
  convert "$work/after-drag.png" -crop "$crop" +repage "$work/strip-after.png"
  differs=$(compare -metric AE -fuzz 3% "$work/strip-before.png" "$work/strip-after.png" null: 2>&1 |
    awk '{printf "%d", $1}' || true)
  [[ "$differs" =~ ^[0-9]+$ ]] && [ "$differs" -gt 500 ]
}
poll 10 strip_changed || e2e_fail walk40-3.png "the dragged divider moved nothing"
cp "$work/after-drag.png" "$shots/walk40-3.png"

# ---- 1. the star host's menus and welcome text ----
e2e_step "carol's quick-reply menu"
before=$(e2e_client_windows)
read -r qx qy <<<"$(at 888 687)"
xdotool mousemove "$qx" "$qy" click 1
e2e_wait_new_window "$before" 10 "the quick-reply menu" menu || e2e_fail walk40-1-quickreply.png "no quick-reply menu"
grep -q "^menu 32916 " "$ledger" || e2e_fail walk40-1-quickreply.png "the quick-reply menu has no 编辑欢迎词"
shot walk40-1-quickreply.png
eval "$(xdotool getwindowgeometry --shell "$popup" | sed 's/^/M_/')"
xdotool mousemove $((M_X + 60)) $((M_Y + M_HEIGHT - 13)) click 1
e2e_step "the welcome editor"
poll 10 e2e_shown "^编辑欢迎词$" || e2e_fail walk40-1-quickreply.png "编辑欢迎词 opened no editor"
editor=$(xdotool search --onlyvisible --name "^编辑欢迎词$" | head -1)
e2e_wait_painted "$editor" "the welcome editor"
# Typed at once: the editor opened for the user has the keyboard in its box.
xdotool key ctrl+a BackSpace
xdotool type --delay 30 "welcome40 hello"
xdotool mousemove --window "$editor" 296 160 click 1
poll 10 grep -q "welcome40 hello" "$work/home/Documents/morvia/local/10003/WeclomeNews.xml" ||
  e2e_fail walk40-1-quickreply.png "the welcome editor saved nothing"

e2e_step "carol's user menu on a member"
before=$(e2e_client_windows)
read -r ux uy <<<"$(at 985 142)"
xdotool mousemove "$ux" "$uy" click 3
e2e_wait_new_window "$before" 10 "the user menu" menu || e2e_fail walk40-1-usermenu.png "no user menu"
shot walk40-1-usermenu.png
xdotool key Escape

e2e_step "bob's client"
entered_b=$(entries 10002 2001)
e2e_start_second_client "$inspector_b" "${pulse_env[@]}" || e2e_fail walk40-failed.png "bob's client showed no login dialog"
e2e_type_login bob demo1002
poll 30 click_link "$inspector_b" 2001 || e2e_fail walk40-failed.png "bob's hall has no link of room 2001"
in_room_b() { [ "$(entries 10002 2001)" -gt "$entered_b" ]; }
poll 30 in_room_b || e2e_fail walk40-failed.png "bob did not enter room 2001"
inspector_a=$inspector inspector=$inspector_b
e2e_wait_panes "welcome40" || e2e_fail walk40-1-welcome.png "bob's panes show no welcome text"
main_b=$(client=$client_b e2e_main_window)
xdotool windowraise "$main_b"
e2e_settled "$main_b" || true
shot walk40-1-welcome.png
inspector=$inspector_a
kill "$client_b" 2>/dev/null || true
wait "$client_b" 2>/dev/null || true
xdotool windowraise "$main_a"

# ---- 6. a snapshot and its folder ----
e2e_step "carol on a microphone"
before=$(e2e_client_windows)
read -r mx my <<<"$(at 192 744)"
xdotool mousemove "$mx" "$my" click 1
e2e_wait_new_window "$before" 10 "the microphone menu" menu || e2e_fail walk40-6.png "排麦 opened no menu"
xdotool key Down Down Down Return
poll 15 grep -q "user 10003 on microphone" "$work/service.log" || e2e_fail walk40-6.png "carol is on no microphone"
e2e_step "the video bar's 拍照"
read -r vx vy <<<"$(at 262 150)"
read -r sx sy <<<"$(at 376 248)"
# The bar shows (a light strip along the picture's foot) while the pointer
# is over the video; 拍照 is its last button.
bar_shown() {
  local light
  xdotool mousemove "$vx" "$vy" mousemove "$vx" $((vy + 1))
  light=$(timeout 10 import -display "$display" -window root -crop "180x6+$((sx - 206))+$((sy - 3))" +repage png:- \
    2>/dev/null | convert - -colorspace gray -format "%[fx:round(mean*100)]" info: 2>/dev/null || echo 0)
  [ "${light:-0}" -ge 85 ]
}
snapped() {
  poll 5 bar_shown || return 1
  xdotool mousemove "$sx" "$sy" click 1
  poll 3 ls "$work/home/Documents/morvia/snapshot/" >/dev/null 2>&1
  ls "$work/home/Documents/morvia/snapshot/"*.bmp >/dev/null 2>&1
}
poll 15 snapped || e2e_fail walk40-6.png "拍照 wrote no picture"
e2e_wait_panes "拍照成功" || e2e_fail walk40-6.png "no 拍照成功 line"
shot walk40-6.png
python3 "$src/orvexa/glue/tests_e2e/pane_click.py" "$inspector" "photo=1" || e2e_fail walk40-6.png "the line has no link"
poll 10 grep -q "snapshot" "$work/xdg-open.log" || e2e_fail walk40-6.png "the link opened no folder"
echo "opened: $(cat "$work/xdg-open.log")"

# ---- 9. the wizard's test sound ----
if [ ${#pulse_env[@]} -gt 0 ]; then
  e2e_step "系统设置"
  read -r gx gy <<<"$(at 1012 46)"
  xdotool mousemove "$gx" "$gy" click 1
  poll 10 e2e_shown "^系统设置$" || e2e_fail walk40-9.png "the settings did not open"
  settings=$(xdotool search --onlyvisible --name "^系统设置$" | head -1)
  e2e_wait_painted "$settings" "the settings"
  xdotool mousemove --window "$settings" 68 137 click 1
  e2e_step "语音测试向导"
  wizard_up() {
    e2e_shown "测试向导$" && return 0
    xdotool mousemove --window "$settings" 197 316 click 1
    return 1
  }
  poll 10 wizard_up || e2e_fail walk40-9.png "no media wizard"
  wizard=$(xdotool search --onlyvisible --name "测试向导$" | head -1)
  e2e_wait_painted "$wizard" "the media wizard"
  xdotool mousemove --window "$wizard" 275 283 click 1
  e2e_step "播放测试音"
  playing() {
    [ "$(pa list short sink-inputs | wc -l)" -gt 0 ] && return 0
    xdotool mousemove --window "$wizard" 63 167 click 1
    return 1
  }
  poll 10 playing || e2e_fail walk40-9.png "播放测试音 brought no sink input"
  shot walk40-9.png
  pa list sink-inputs | grep -E "media.name|application.name"
  xdotool mousemove --window "$wizard" 350 283 click 1
  xdotool mousemove --window "$settings" 345 358 click 1
fi

# ---- 8. the H layout at the default size ----
e2e_step "room 3001"
poll 30 click_link "$inspector" 3001 || e2e_fail walk40-8.png "the hall has no link of room 3001"
poll 30 grep -q "user 10003 entered room 3001" "$work/service.log" || e2e_fail walk40-8.png "room 3001 not entered"
e2e_settled "$main_a" || true
eval "$(xdotool getwindowgeometry --shell "$main_a")"
echo "main window ${WIDTH} x ${HEIGHT}"
shot walk40-8.png

# ---- room 2002 (the ten-room layout) as a third room tab ----
e2e_step "room 2002"
poll 30 click_link "$inspector" 2002 || e2e_fail walk40-2002.png "the hall has no link of room 2002"
poll 30 grep -q "user 10003 entered room 2002" "$work/service.log" || e2e_fail walk40-2002.png "room 2002 not entered"
e2e_settled "$main_a" || true
shot walk40-2002.png
echo "walk done; pictures in $shots"
