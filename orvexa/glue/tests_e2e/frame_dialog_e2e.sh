#!/usr/bin/env bash
# End to end with a window manager (openbox): the real morvia, the
# guest-level "visitor" taken into room 2001 by the lobby, then into the
# ten-seat room 4001 from the hall's link. Room 4001 has a frame of its own
# beside the main frame, owned by nobody:
#  - it comes up at its own size, not over the whole screen;
#  - the main frame, activated, comes above it (it is no window kept over
#    the lobby);
#  - its own minimise button minimises it alone: the main frame stays on the
#    screen;
#  - brought back, its page is drawn again.
# Pictures: <shots>/frame-dialog-beside-lobby.png (the main frame above
# it), <shots>/frame-dialog-restored.png (the frame after its restore).
# Usage: frame_dialog_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, openbox, xdotool, xprop, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert xprop python3
e2e_workdir frame-dialog-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
e2e_start_wm || e2e_fail frame-dialog-restored.png "no window manager"
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/frame-dialog-restored.png"
e2e_wait_room_guide_closed
main=$(e2e_main_window)
[ -n "$main" ] || e2e_fail frame-dialog-restored.png "no main window"

e2e_step "the hall's link of room 4001"
poll 30 python3 "$src/scripts/reach/page_click.py" "$inspector" lobby.html "roomid=4001&" ||
  e2e_fail frame-dialog-restored.png "the hall's home page has no link of room 4001"
e2e_step "the visitor's entry into room 4001"
poll 30 grep -q "user 10009 entered room 4001" "$work/service.log" ||
  e2e_fail frame-dialog-restored.png "the visitor did not enter room 4001"
frame=""
frame_up() {
  frame=$(xdotool search --onlyvisible --pid "$client" --name "^十人游戏厅$" 2>/dev/null | head -1 || true)
  [ -n "$frame" ]
}
e2e_step "room 4001's own frame"
poll 20 frame_up || e2e_fail frame-dialog-restored.png "room 4001 has no frame of its own"
e2e_wait_painted "$frame" "room 4001's frame"

# Nobody's window: no transient-for, neither the main frame nor the group.
if xprop -id "$frame" WM_TRANSIENT_FOR 2>/dev/null | grep -q "window id"; then
  e2e_fail frame-dialog-restored.png "room 4001's frame is kept over another window: $(xprop -id "$frame" WM_TRANSIENT_FOR)"
fi

# The stacking order the window manager keeps, bottom to top, in decimal.
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | tr ' ' '\n' | while read -r w; do
    [ -n "$w" ] && echo $((w))
  done
}
above() {
  local order
  order=$(stacking)
  local a b
  a=$(grep -nx "$1" <<<"$order" | cut -d: -f1)
  b=$(grep -nx "$2" <<<"$order" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
e2e_step "the main frame activated above room 4001's frame"
xdotool windowactivate "$main" 2>/dev/null || true
poll 10 above "$main" "$frame" ||
  e2e_fail frame-dialog-beside-lobby.png "the main frame activated stays under room 4001's frame ($(stacking | tr '\n' ' '))"
timeout 10 import -display "$display" -window root "$shots/frame-dialog-beside-lobby.png" || true
e2e_step "room 4001's frame activated again"
xdotool windowactivate "$frame" 2>/dev/null || true
poll 10 above "$frame" "$main" || e2e_fail frame-dialog-restored.png "room 4001's frame did not come above the main frame"
e2e_settled "$frame" || true
colours() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  timeout 10 import -display "$display" -window root -crop "$((WIDTH - 4))x$((HEIGHT - 40))+$((X + 2))+$((Y + 36))" \
    +repage -format %k info: 2>/dev/null || echo 0
}
before=$(colours)

# Its minimise button (30 x 30, 90 pixels from its right edge).
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "Iconic"; }
e2e_step "room 4001's frame minimised by its own button"
eval "$(xdotool getwindowgeometry --shell "$frame")"
xdotool mousemove --window "$frame" $((WIDTH - 75)) 17 click 1
poll 10 iconic "$frame" || e2e_fail frame-dialog-restored.png "room 4001's minimise button did not minimise it"
e2e_step "the main frame still on the screen"
sleep_until_settled() { ! iconic "$main" && xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$main"; }
# The minimise has had its time once the window manager changed the frame's
# state; the main frame must not have followed it.
poll 5 sleep_until_settled || e2e_fail frame-dialog-restored.png "room 4001's minimise minimised the main frame too"
iconic "$main" && e2e_fail frame-dialog-restored.png "room 4001's minimise minimised the main frame too"

e2e_step "room 4001's frame brought back"
xdotool windowactivate "$frame" 2>/dev/null || true
poll 10 eval '! iconic "$frame"' || e2e_fail frame-dialog-restored.png "the window manager did not bring room 4001's frame back"
drawn() { [ "$(colours)" -gt $((before * 2 / 3)) ]; }
e2e_step "room 4001's page drawn again"
poll 15 drawn || e2e_fail frame-dialog-restored.png "restored, room 4001's frame shows $(colours) colours (before: $before)"
e2e_settled "$frame" || true
timeout 10 import -display "$display" -window root "$shots/frame-dialog-restored.png" || true

# Its own size: the site's room frame is smaller than the 1280 x 800 screen.
e2e_step "room 4001's frame at its own size"
sized() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  [ "$WIDTH" -lt 1280 ] && [ "$HEIGHT" -lt 800 ]
}
poll 10 sized || e2e_fail frame-dialog-restored.png "room 4001's frame covers the whole screen: $(xdotool getwindowgeometry "$frame" | tr '\n' ' ') $(xprop -id "$frame" _NET_WM_STATE _NET_WM_WINDOW_TYPE | tr '\n' ' ')"
echo "room 4001 beside the lobby: $shots/frame-dialog-beside-lobby.png, $shots/frame-dialog-restored.png"
