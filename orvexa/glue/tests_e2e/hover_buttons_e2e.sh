#!/usr/bin/env bash
# End to end: the real morvia, alice in room 2001. The public view's clear
# and scroll buttons follow the pointer:
#  - away from the view (at the screen's top left corner: the desktop
#    without a window manager, the maximised frame's edge with openbox), they
#    are not shown, also when the pointer came there straight from the view's
#    chat page, where it lay when the room opened;
#  - moved over the view, they come up, and stay while the pointer rests;
#  - moved away again, they go; back in small steps, they come again;
#  - the keyboard stays in the chat input all along: a word typed lands there.
# Pictures: <shots>/hover-buttons-over[-wm].png, hover-buttons-away[-wm].png.
# With "wm" as the fourth argument the display runs openbox.
# Usage: hover_buttons_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick, python3 (or openbox
# with "wm").
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
[ -z "$with_wm" ] || e2e_require openbox
suffix=${with_wm:+-wm}
fail_picture=hover-buttons-over$suffix.png
e2e_workdir "hover-buttons$suffix-e2e"
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm || e2e_fail "$fail_picture" "no window manager"
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger"
e2e_find_login_dialog >/dev/null || e2e_fail "$fail_picture" "no login dialog"
e2e_type_login alice demo1001 >/dev/null
poll 30 grep -q "user 10001 signed in" "$work/service.log" || e2e_fail "$fail_picture" "alice did not sign in"
poll 30 python3 "$src/scripts/lib/page_probe.py" page "$inspector" lobby.html "" >/dev/null 2>&1 ||
  e2e_fail "$fail_picture" "the hall's page never loaded"
e2e_enter_room_from_hall "$inspector" 2001 10001 alice || e2e_fail "$fail_picture" "no room"

e2e_step "the public view's place"
view=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" --rect cls=PublicViewPanel) ||
  e2e_fail "$fail_picture" "no public view in the client"
read -r vx vy vw vh <<<"$view"
# Whether the public view's button <id> is shown, from a fresh snapshot of
# the client's shown controls (the secondary pane has buttons of the same
# ids, elsewhere).
shown() {
  python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls=PublicViewPanel >/dev/null 2>&1 || return 1
  python3 - "$ledger.snap" "$1" "$vx" "$vy" "$vw" "$vh" <<'PY'
import sys
snap, want = sys.argv[1], sys.argv[2]
vx, vy, vw, vh = map(int, sys.argv[3:])
for line in open(snap, encoding="utf-8"):
    f = line.rstrip("\n").split("\t")
    if f[0] == "control" and f[2] == want and vx <= int(f[8]) < vx + vw and vy <= int(f[9]) < vy + vh:
        sys.exit(0)
sys.exit(1)
PY
}
gone() { ! shown "$1"; }
e2e_step "the pointer away from the view, straight from its page"
xdotool mousemove 1 1
poll 10 gone 7301 || e2e_fail "$fail_picture" "the clear button stays up with the pointer on the desktop"
e2e_step "the pointer over the view"
xdotool mousemove $((vx + vw / 2)) $((vy + vh / 2))
poll 10 shown 7301 || e2e_fail "$fail_picture" "no clear button with the pointer over the view"
poll 10 shown 7305 || e2e_fail "$fail_picture" "no scroll button with the pointer over the view"
timeout 10 import -window root "$shots/hover-buttons-over$suffix.png" || true
e2e_step "the pointer resting on the view"
for _ in 1 2 3 4 5 6 7 8 9 10; do
  shown 7301 || e2e_fail "$fail_picture" "the clear button went while the pointer rested on the view"
done
e2e_step "the pointer away again"
xdotool mousemove 1 1
poll 10 gone 7301 || e2e_fail "$fail_picture" "the clear button stays up after the pointer left"
timeout 10 import -window root "$shots/hover-buttons-away$suffix.png" || true
e2e_step "the pointer back in small steps"
for i in 1 2 3 4; do xdotool mousemove $((vx + 30 + i * 8)) $((vy + 60)); done
poll 10 shown 7301 || e2e_fail "$fail_picture" "no clear button after the pointer came back"

e2e_step "a word typed"
xdotool type --delay 60 hoverword
in_input() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --text --focus id=1101 2>/dev/null | grep -q hoverword; }
poll 10 in_input || e2e_fail "$fail_picture" "the word did not land in the chat input"
echo "the public view's buttons follow the pointer: $shots/hover-buttons-over$suffix.png, $shots/hover-buttons-away$suffix.png"
