#!/usr/bin/env bash
# End to end: Escape in the main frame. The visitor is in two rooms (2001,
# entered by the lobby itself, and 2002, entered from the hall's home page).
# The main frame's menu (菜单选项) opened over them takes its own Escape: the
# menu closes and both rooms stay. The next Escape closes both rooms, one
# after the other, and the lobby shows again (build/shots/escape-lobby.png).
# Usage: escape_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir escape
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
fail() { e2e_fail e2e-escape-failed.png "$1"; }
e2e_visitor_enters_room "$shots/e2e-escape-failed.png"
e2e_wait_room_guide_closed
e2e_enter_room_from_hall "$inspector" 2002 10009 visitor || fail "the second room did not open"
left() { grep -q "user 10009 left room $1" "$work/service.log"; }

main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
# The menu button (菜单选项) is the fourth caption button from the right.
e2e_step "the main frame's menu"
before=$(e2e_client_windows)
xdotool mousemove --window "$main" $((WIDTH - 110)) 17 click 1
menu_up() { [ -n "$(comm -13 <(echo "$before") <(e2e_client_windows))" ]; }
poll 10 menu_up || fail "the menu button opened no menu"
menu=$(comm -13 <(echo "$before") <(e2e_client_windows) | head -1)
e2e_step "Escape in the open menu"
xdotool key Escape
menu_gone() { ! e2e_client_windows | grep -qx "$menu"; }
poll 10 menu_gone || fail "Escape did not close the menu"

e2e_step "Escape in the main frame"
xdotool windowfocus "$main" 2>/dev/null || true
poll 5 e2e_has_keyboard "$main" || true
# Both rooms must be left after this key, not after the menu's.
mark=$(wc -l <"$work/service.log")
xdotool key Escape
poll 20 left 2001 || fail "Escape did not close room 2001"
poll 20 left 2002 || fail "Escape did not close room 2002"
head -n "$mark" "$work/service.log" | grep -q "user 10009 left room" && fail "Escape in the menu closed a room"
kill -0 "$client" 2>/dev/null || fail "the client ended"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/escape-lobby.png"
echo "escape: the menu took its Escape, the next one closed both rooms"
