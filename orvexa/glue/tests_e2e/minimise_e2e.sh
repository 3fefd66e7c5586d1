#!/usr/bin/env bash
# End to end with a window manager (openbox) on the virtual display, where
# users live, started once the client runs: the real morvia, the guest-level
# "visitor" taken into room 2001 by the lobby. The main frame's minimise button puts the frame away;
# the window manager brings it back (as a task bar does, by activating it).
# The room is all there again, not a flat box of its background: its area
# holds as many colours as before and differs from the picture before the
# minimise in few pixels (a chat line may have come meanwhile). While the
# frame is minimised none of its pages counts as on the screen (none draws
# for nobody); restored, they do again. Then Escape closes the room, and the
# lobby's hall page goes and comes back with the frame the same way.
# Pictures: <shots>/room-before-minimise.png, <shots>/room-after-restore.png,
#   <shots>/hall-after-restore.png
# Usage: minimise_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, openbox, xdotool or ImageMagick.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert compare xprop python3
e2e_workdir minimise-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
# The web engine's inspector answers what the panes' pages hold.
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/room-after-restore.png"
e2e_wait_room_guide_closed
e2e_wait_panes "登录房间成功" || e2e_fail room-after-restore.png "the room's panes never showed the login's tip"
main=$(e2e_main_window)
[ -n "$main" ] || e2e_fail room-after-restore.png "no main window"
# The window manager comes up only now, under a running client (a desktop
# whose manager starts late, or is started again): the client's windows are
# taken over as they are. Such a client's restored frame kept every page
# hidden once, while one started under the manager did not.
e2e_start_wm || e2e_fail room-after-restore.png "no window manager"
wm_has_frame() { xprop -id "$main" WM_STATE 2>/dev/null | grep -q "Normal"; }
poll 10 wm_has_frame || e2e_fail room-after-restore.png "the window manager did not take the main frame over"

# The room's area: the frame below its caption and tab strip.
room_picture() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$main")"
  timeout 10 import -display "$display" -window root -crop "$((WIDTH - 4))x$((HEIGHT - 40))+$((X + 2))+$((Y + 36))" \
    +repage "$1"
}
colours() { convert "$1" -format %k info:; }
# The share of pixels, in thousandths, that differ between two pictures.
differing() {
  local n total
  n=$(compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 || true)
  total=$(convert "$1" -format "%[fx:w*h]" info:)
  echo $((${n%%.*} * 1000 / total))
}

xdotool mousemove --window "$main" 5 200
e2e_settled "$main" || true
room_picture "$work/before.png"
cp "$work/before.png" "$shots/room-before-minimise.png"
before_colours=$(colours "$work/before.png")
[ "$before_colours" -gt 100 ] || e2e_fail room-after-restore.png "the room shows only $before_colours colours before the minimise"

# The frame's minimise button: the third of its caption buttons from the
# right (30 x 30, the first of them ending 5 pixels from the edge).
eval "$(xdotool getwindowgeometry --shell "$main")"
iconic() { xprop -id "$main" WM_STATE 2>/dev/null | grep -q "Iconic"; }
e2e_step "the main frame minimised by its button"
xdotool mousemove --window "$main" $((WIDTH - 80)) 17 click 1
poll 10 iconic || e2e_fail room-after-restore.png "the minimise button did not minimise the frame"
# "<pages counted as on the screen> <pages>"
shown() { python3 "$src/scripts/lib/page_probe.py" shown "$inspector" 2>/dev/null || echo "? ?"; }
some_shown() { read -r seen all < <(shown); [ "$seen" != "?" ] && [ "$seen" -gt 0 ]; }
none_shown() { read -r seen all < <(shown); [ "$seen" = 0 ] && [ "$all" -gt 0 ]; }
e2e_step "every page hidden in the minimised frame"
poll 10 none_shown || e2e_fail room-after-restore.png "pages of the minimised frame still count as on the screen ($(shown))"

e2e_step "the main frame restored by the window manager"
xdotool windowactivate "$main" 2>/dev/null || true
restored() { ! iconic && xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$main"; }
poll 10 restored || e2e_fail room-after-restore.png "the window manager did not bring the frame back"
e2e_step "the pages on the screen again"
poll 10 some_shown || e2e_fail room-after-restore.png "the restored room's pages stay hidden ($(shown))"
xdotool mousemove --window "$main" 5 200

# The room is drawn again: as many colours as before, and the same picture
# but for a few pixels.
room_back() {
  room_picture "$work/after.png" || return 1
  [ "$(colours "$work/after.png")" -gt $((before_colours * 2 / 3)) ] && [ "$(differing "$work/before.png" "$work/after.png")" -lt 150 ]
}
e2e_step "the room all there after the restore"
if ! poll 10 room_back; then
  cp "$work/after.png" "$shots/room-after-restore.png" 2>/dev/null || true
  e2e_fail room-after-restore.png "after the restore the room shows $(colours "$work/after.png") colours (before: $before_colours) and $(differing "$work/before.png" "$work/after.png") in 1000 of its pixels differ"
fi
e2e_settled "$main" || true
room_picture "$shots/room-after-restore.png"

# The lobby's hall page, the page shown once Escape has closed the room,
# goes and comes back the same way: hidden while the frame is minimised,
# on the screen again once it is back.
hall_state() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" lobby.html "document.visibilityState" 2>/dev/null; }
hall_is() { [ "$(hall_state)" = "$1" ]; }
e2e_step "the room closed by Escape: the hall page shown"
xdotool windowactivate "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 5 200
xdotool key Escape
poll 10 hall_is visible || e2e_fail hall-after-restore.png "the hall page is not shown after Escape closed the room ($(hall_state))"
e2e_step "the main frame with the hall page minimised by its button"
e2e_click_minimise "$main"
poll 10 iconic || e2e_fail hall-after-restore.png "the minimise button did not minimise the frame"
poll 10 hall_is hidden || e2e_fail hall-after-restore.png "the hall page of the minimised frame counts as on the screen"
e2e_step "the main frame with the hall page restored"
xdotool windowactivate "$main" 2>/dev/null || true
poll 10 restored || e2e_fail hall-after-restore.png "the window manager did not bring the frame back"
poll 10 hall_is visible || e2e_fail hall-after-restore.png "the restored frame's hall page stays hidden ($(hall_state))"
e2e_settled "$main" || true
timeout 10 import -display "$display" -window root "$shots/hall-after-restore.png" || true
echo "the room before the minimise and after the restore: $shots/room-before-minimise.png, $shots/room-after-restore.png"
