#!/usr/bin/env bash
# End to end: the real morvia, the guest-level "visitor" taken into room 2001
# by the lobby, then into the ten-seat room 4001 from the hall's link. Room
# 4001 has a frame of its own beside the main frame, owned by nobody:
#  - it comes up at its own size (the site's 1024 x 740), not over the whole
#    screen;
#  - its maximise button maximises it over the screen with its caption
#    buttons at its right edge, and a double click on its caption (or the
#    button again) brings it back to its own size;
#  - a click into the lobby brings the main frame above it (it is no window
#    kept over the lobby), and a click into it (or, covered by the main
#    frame maximised, the window manager's switch to it) brings it back;
#  - its own minimise button minimises it alone: the main frame stays on the
#    screen (without a window manager nothing minimises: both stay);
#  - brought back, its page is drawn.
# Without a window manager the frame first lies right over the main frame
# (both are centred at the same size): the user drags it aside by its
# caption to reach the lobby.
# Pictures: <shots>/frame-dialog-beside-lobby[-wm].png (the main frame above
# it), <shots>/frame-dialog-restored[-wm].png (the frame back on top),
# <shots>/frame-dialog-maximised[-wm].png.
# With "wm" as the fourth argument the display runs openbox.
# Usage: frame_dialog_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, xprop, xwininfo, ImageMagick,
# python3 (or openbox with "wm").
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-stacking.sh"
e2e_require Xvfb xdotool import convert xprop xwininfo python3
[ -z "$with_wm" ] || e2e_require openbox
suffix=${with_wm:+-wm}
fail_picture=frame-dialog-restored$suffix.png
e2e_workdir "frame-dialog$suffix-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm || e2e_fail "$fail_picture" "no window manager"
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger"
e2e_visitor_enters_room "$shots/$fail_picture"
e2e_wait_room_guide_closed
main=$(e2e_main_window)
[ -n "$main" ] || e2e_fail "$fail_picture" "no main window"

e2e_step "the hall's link of room 4001"
poll 30 python3 "$src/scripts/reach/page_click.py" "$inspector" lobby.html "roomid=4001&" ||
  e2e_fail "$fail_picture" "the hall's home page has no link of room 4001"
e2e_step "the visitor's entry into room 4001"
poll 30 grep -q "user 10009 entered room 4001" "$work/service.log" ||
  e2e_fail "$fail_picture" "the visitor did not enter room 4001"
frame=""
# Its caption is the room's name and number ("十人游戏厅(4001)").
frame_up() {
  frame=$(xdotool search --all --onlyvisible --pid "$client" --name "^十人游戏厅" 2>/dev/null | head -1 || true)
  [ -n "$frame" ] && [ "$frame" != "$main" ]
}
e2e_step "room 4001's own frame"
poll 20 frame_up || e2e_fail "$fail_picture" "room 4001 has no frame of its own"
e2e_wait_painted "$frame" "room 4001's frame"
geometry() { xdotool getwindowgeometry "$1" | tr '\n' ' '; }

# Nobody's window: no transient-for, neither the main frame nor the group.
if xprop -id "$frame" WM_TRANSIENT_FOR 2>/dev/null | grep -q "window id"; then
  e2e_fail "$fail_picture" "room 4001's frame is kept over another window: $(xprop -id "$frame" WM_TRANSIENT_FOR)"
fi

# Its own size: the site's room frame (1024 x 740), not the 1280 x 800
# screen.
e2e_step "room 4001's frame at its own size"
sized() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  [ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 740 ]
}
poll 10 sized || e2e_fail "$fail_picture" "room 4001's frame is not at its own size: $(geometry "$frame") $(xprop -id "$frame" _NET_WM_STATE | tr '\n' ' ')"
e2e_settled "$frame" || true

# Its maximise button (control 1002) makes it cover the screen, maximised
# (the window manager's state says so), with its caption buttons at its
# right edge: the maximise button ends 30 pixels before it. A double click
# on its caption restores it to its own size, the buttons again at its
# edge, and the button maximises and restores it once more.
max_button() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --rect --window "$frame" cls=CBMPButton 'id=^1002$'; }
at_edge() {
  local WINDOW X Y WIDTH HEIGHT SCREEN bx by bw bh
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  read -r bx by bw bh < <(max_button 2>/dev/null) || return 1
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] && [ $((bx + bw)) = $((X + WIDTH - 30)) ] && [ "$by" = $((Y + 2)) ]
}
maximised() {
  at_edge 1280 800 || return 1
  [ -z "$with_wm" ] || xprop -id "$frame" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ
}
restored() {
  at_edge 1024 740 || return 1
  [ -z "$with_wm" ] || ! xprop -id "$frame" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ
}
where() { echo "$(geometry "$frame") $(xprop -id "$frame" _NET_WM_STATE | tr '\n' ' ') its maximise button at $(max_button 2>&1 | head -1)"; }
press_max_button() {
  local bx by bw bh
  read -r bx by bw bh < <(max_button) || e2e_fail "$fail_picture" "room 4001's frame shows no maximise button"
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
}
for round in 1 2; do
  e2e_step "room 4001's frame maximised by its button ($round)"
  press_max_button
  poll 10 maximised || e2e_fail "frame-dialog-maximised$suffix.png" "room 4001's maximise button did not maximise it: $(where)"
  e2e_settled "$frame" || true
  [ "$round" = 2 ] || timeout 10 import -display "$display" -window root "$shots/frame-dialog-maximised$suffix.png" || true
  e2e_step "room 4001's frame restored ($round)"
  if [ "$round" = 1 ]; then
    eval "$(xdotool getwindowgeometry --shell "$frame")"
    xdotool mousemove $((X + WIDTH - 150)) $((Y + 12)) click --repeat 2 --delay 80 1
  else
    press_max_button
  fi
  poll 10 restored || e2e_fail "$fail_picture" "room 4001's frame did not come back to its own size: $(where)"
  e2e_settled "$frame" || true
done

# Where the lobby can be reached: a point of the main frame the room's frame
# leaves free. Where there is none the user drags the frame aside first by
# its caption band.
e2e_step "a place of the lobby beside room 4001's frame"
if ! point=$(e2e_point_beside "$main" "$frame"); then
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  xdotool mousemove $((X + 400)) $((Y + 15)) mousedown 1
  for step in 1 2 3 4 5; do xdotool mousemove $((X + 400 + 60 * step)) $((Y + 15 + 40 * step)); sleep 0.1; done
  xdotool mouseup 1
  moved() { e2e_point_beside "$main" "$frame" >/dev/null; }
  poll 10 moved || e2e_fail "$fail_picture" "room 4001's frame did not move by its caption: $(geometry "$frame")"
  point=$(e2e_point_beside "$main" "$frame")
fi
read -r lobby_x lobby_y <<<"$point"

e2e_step "a click into the lobby: the main frame above room 4001's frame"
xdotool mousemove "$lobby_x" "$lobby_y" click 1
poll 10 e2e_above "$main" "$frame" ||
  e2e_fail "frame-dialog-beside-lobby$suffix.png" "a click into the lobby left the main frame under room 4001's frame (stacking from the bottom: $(e2e_stacking | tr '\n' ' '); main $main, frame $frame)"
e2e_settled "$main" || true
timeout 10 import -display "$display" -window root "$shots/frame-dialog-beside-lobby$suffix.png" || true

# Back to the room's frame: a click into a place of it the main frame leaves
# free; the main frame maximised by the window manager covers all of it,
# and there the window manager's switch to it brings it back.
e2e_step "room 4001's frame on top again"
if point=$(e2e_point_beside "$frame" "$main"); then
  read -r frame_x frame_y <<<"$point"
  xdotool mousemove "$frame_x" "$frame_y" click 1
elif [ -n "$with_wm" ]; then
  xdotool windowactivate "$frame" 2>/dev/null || true
else
  e2e_fail "$fail_picture" "the main frame covers all of room 4001's frame: $(geometry "$main"), $(geometry "$frame")"
fi
poll 10 e2e_above "$frame" "$main" || e2e_fail "$fail_picture" "room 4001's frame did not come above the main frame again"
e2e_settled "$frame" || true
colours() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  timeout 10 import -display "$display" -window root -crop "$((WIDTH - 4))x$((HEIGHT - 40))+$((X + 2))+$((Y + 36))" \
    +repage -format %k info: 2>/dev/null || echo 0
}
before=$(colours)

# Its minimise button (30 x 30, 90 pixels from its right edge).
e2e_step "room 4001's frame minimised by its own button"
eval "$(xdotool getwindowgeometry --shell "$frame")"
xdotool mousemove --window "$frame" $((WIDTH - 75)) 17 click 1
if [ -n "$with_wm" ]; then
  poll 10 e2e_iconic "$frame" || e2e_fail "$fail_picture" "room 4001's minimise button did not minimise it"
else
  # Nothing puts a window away without a window manager: the frame stays.
  sleep 1
  e2e_viewable "$frame" || e2e_fail "$fail_picture" "room 4001's frame went from the screen with nobody to bring it back"
fi
e2e_step "the main frame still on the screen"
main_shown() { ! e2e_iconic "$main" && e2e_viewable "$main"; }
poll 5 main_shown || e2e_fail "$fail_picture" "room 4001's minimise minimised the main frame too"
sleep 1
main_shown || e2e_fail "$fail_picture" "room 4001's minimise minimised the main frame too"

if [ -n "$with_wm" ]; then
  e2e_step "room 4001's frame brought back"
  xdotool windowactivate "$frame" 2>/dev/null || true
  poll 10 eval '! e2e_iconic "$frame"' || e2e_fail "$fail_picture" "the window manager did not bring room 4001's frame back"
fi
drawn() { [ "$(colours)" -gt $((before * 2 / 3)) ]; }
e2e_step "room 4001's page drawn"
poll 15 drawn || e2e_fail "$fail_picture" "room 4001's frame shows $(colours) colours (before: $before)"
e2e_settled "$frame" || true
timeout 10 import -display "$display" -window root "$shots/frame-dialog-restored$suffix.png" || true
echo "room 4001 beside the lobby: $shots/frame-dialog-beside-lobby$suffix.png, $shots/frame-dialog-restored$suffix.png"
