#!/usr/bin/env bash
# End to end: the real morvia under a virtual display, signed in as the
# owner of room 2001 (the shipped seed with the visitor made a member and the
# room's owner), who enters it from the hall.
# The public view's 功能 button, shown while the pointer is over the view,
# opens the room menu; its "房间管理设置" opens the owner's back office
# ("房间管理功能"), which the run closes with 取消. The view's 管理 button
# opens it again. On its settings page 房间图片 opens the upload page; the
# owner picks a picture in the file chooser the page's field opens and
# sends it: the service keeps it, the upload window closes and the preview
# shows the new picture. Pictures:
#   <shots>/backoffice-client.png  the back office over the room
#   <shots>/roompic.png            the back office with the uploaded picture
# Usage: backoffice_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir backoffice-e2e
e2e_visitor_seed
e2e_visitor_member_seed
sed -i 's|"staff": {"10003": 1400, "10001": 1200}|"staff": {"10003": 1400, "10001": 1200, "10009": 1400}|' "$work/seed.json"
grep -q '"10009": 1400' "$work/seed.json" || { echo "the seed's room 2001 changed: no owner made"; exit 1; }
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_find_login_dialog
[ -n "$dialog" ] || e2e_fail backoffice-client.png "the login dialog did not come up"
e2e_type_login visitor demo1009
e2e_enter_room_from_hall "$inspector" 2001 10009 visitor || e2e_fail backoffice-client.png "the owner did not enter room 2001"

# Places follow the main frame, whose top left corner is at (128, 18) when
# placed as usual.
X=128 Y=18
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 18))
back_office_up() { e2e_shown "^房间管理功能$"; }
# The view's buttons take a click once the pointer is over them: the click
# comes once the button shows its hover face (or after the wait's limit,
# when the pointer was on it already).
hover_click() {
  e2e_until_changed 3 root $(($1 + dx - 20)) $(($2 + dy - 12)) 40 24 "the hover face of the view's button at ($1, $2)" \
    xdotool mousemove $(($1 + dx)) $(($2 + dy)) || true
  xdotool click 1
}
new_window() {  # a visible menu of the client not in $1 (a sorted list)
  local w
  for w in $(comm -13 <(echo "$1") <(e2e_client_windows)); do
    e2e_window_is "$w" menu && { echo "$w"; return 0; }
  done
}
e2e_step "the room menu from 功能"
before=$(xdotool search --onlyvisible --pid "$client" 2>/dev/null | sort)
menu=""
menu_up() { menu=$(new_window "$before"); [ -n "$menu" ]; }
hover_click 702 131
poll 10 menu_up || { hover_click 702 131; poll 10 menu_up; } || e2e_fail backoffice-client.png "功能 opened no room menu"
e2e_wait_painted "$menu" "the room menu"
import -display "$display" -window root "$shots/roommenu-client.png"
# The menu takes its keys: Up from no entry is its last entry (娱乐中心),
# once more "房间管理设置"; each key once the menu shows the one before.
e2e_until_window_changed 5 "$menu" "the room menu's last entry chosen" xdotool key Up ||
  e2e_fail backoffice-client.png "the room menu did not take Up"
e2e_until_window_changed 5 "$menu" "房间管理设置 chosen in the room menu" xdotool key Up ||
  e2e_fail backoffice-client.png "the room menu did not take the second Up"
e2e_step "房间管理设置 in the room menu"
xdotool key Return
poll 15 back_office_up || e2e_fail backoffice-client.png "房间管理设置 opened no back office"
office=$(xdotool search --onlyvisible --name "^房间管理功能$" | head -1)
e2e_wait_painted "$office" "the back office"
e2e_settled "$office" || true
import -display "$display" -window root "$shots/backoffice-client.png"
# 取消 closes it; the view's 管理 button opens it again (the room checks
# the owner's level first).
e2e_step "取消 in the back office"
xdotool mousemove --window "$office" 388 418 click 1
back_office_down() { ! back_office_up; }
poll 10 back_office_down || e2e_fail backoffice-client.png "取消 did not close the back office"
e2e_step "the back office from 管理"
hover_click 649 131
poll 15 back_office_up || { hover_click 649 131; poll 15 back_office_up; } ||
  e2e_fail backoffice-client.png "管理 opened no back office"
echo "the owner opened the back office from the room menu and from 管理; picture in $shots/backoffice-client.png"

# The picture upload from the settings page (shown first). The page's
# controls are found through the web engine's inspector; the view lies at
# (5, 33) of the upload window.
e2e_step "房间图片 on the settings page"
office=$(xdotool search --onlyvisible --name "^房间管理功能$" | head -1)
e2e_wait_painted "$office" "the back office again"
# The settings page at (10, 63) of the dialog; 房间图片 in its right column.
upload_up() { e2e_shown "^上传房间图片$"; }
before=$(e2e_client_windows)
xdotool mousemove --window "$office" $((10 + 372)) $((63 + 136)) click 1
poll 15 upload_up || e2e_fail roompic.png "房间图片 opened no upload window"
upload=$(xdotool search --onlyvisible --name "^上传房间图片$" | head -1)
e2e_wait_painted "$upload" "the upload window"
page_says() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" uploadroompic.html "$1" 2>/dev/null; }
e2e_step "the upload page with the room and the session once"
poll 20 page_says "document.readyState === 'complete' && !!document.getElementById('picture') && new URLSearchParams(location.search).getAll('rid').length === 1" ||
  e2e_fail roompic.png "the upload page did not load with one room id: $(page_says location.href || true)"
# Where a control of the page lies in the window (its middle).
at() {
  page_says "(function(){var r=document.getElementById('$1').getBoundingClientRect();return Math.round(r.left+r.width/2)+' '+Math.round(r.top+r.height/2);})()" | tail -1
}
convert -size 160x120 xc:'#f5a623' -fill '#1e88e5' -draw "circle 80,60 80,20" "$work/roompic-upload.png"
read -r px py < <(at picture)
e2e_step "the page's file chooser"
before=$(e2e_client_windows)
xdotool mousemove --window "$upload" $((5 + px)) $((33 + py)) click 1
e2e_wait_new_window "$before" 15 "the file chooser" || e2e_fail roompic.png "the picture field opened no file chooser"
chooser=$popup
# The chooser's name field has the keyboard: the whole path, then Enter.
poll 5 e2e_has_keyboard "$chooser" || xdotool windowactivate "$chooser" 2>/dev/null || true
xdotool type --delay 20 "$work/roompic-upload.png"
xdotool key Return
chosen() { page_says "document.getElementById('picture').files.length === 1"; }
poll 15 chosen || e2e_fail roompic.png "the chooser gave the page no file"
e2e_step "上传"
read -r sx sy < <(at send)
xdotool mousemove --window "$upload" $((5 + sx)) $((33 + sy)) click 1
poll 20 grep -q "room 2001: user 10009 uploaded a png room picture" "$work/service.log" ||
  e2e_fail roompic.png "the service kept no picture: $(page_says "document.getElementById('note').textContent" || true)"
upload_down() { ! upload_up; }
poll 15 upload_down || e2e_fail roompic.png "the upload window did not close after the upload"
e2e_step "the preview with the new picture"
preview_has_it() {
  python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "/roompic/2001" \
    "(function(){var i=document.images[0];return !!i && i.complete && i.naturalWidth === 160;})()" >/dev/null 2>&1
}
poll 20 preview_has_it || e2e_fail roompic.png "the preview does not show the uploaded picture"
e2e_settled "$office" || true
import -display "$display" -window root "$shots/roompic.png"
echo "the owner uploaded a room picture from the back office; picture in $shots/roompic.png"
