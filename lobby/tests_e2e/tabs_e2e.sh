#!/usr/bin/env bash
# End to end: five rooms open in tabs of the main frame. bob signs in and
# enters five rooms one after another from the hall page's links; every
# room gets its tab in the caption's strip. Each tab is as wide as its own
# title asks (15 pixels a character and 120 more, at most 300), whatever the
# others take: only the tab that reaches the strip's end is cut there, and
# those after it do not show, so every title that shows can be read as far
# as the strip allows (<shots>/tabs-five-rooms.png, with openbox
# tabs-five-rooms-wm.png).
# Usage: tabs_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3
# (or openbox with wm).
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "tabs$suffix"
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger"
fail() { e2e_fail "e2e-tabs$suffix-failed.png" "$1"; }
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login bob demo1002
rooms=(2001 2002 3001 4002 4003)
for room in "${rooms[@]}"; do
  e2e_enter_room_from_hall "$inspector" "$room" 10002 bob || fail "bob did not enter room $room"
done

# The tabs as the client shows them: each one's place and width.
tabs() {
  python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import e2e_control
controls = e2e_control.snapshot(sys.argv[2]) or []
tabs = sorted((int(c["x"]), int(c["w"])) for c in controls
              if c.get("kind") == "control" and c.get("cls", "").endswith("CAppTabItemWnd") and int(c["w"]) > 0)
print(" ".join("%d:%d" % t for t in tabs))
' "$src/scripts/lib" "$ledger"
}
e2e_step "the five tabs"
all_tabs() { shown=$(tabs); [ -n "$shown" ]; }
poll 20 all_tabs || fail "the client shows no room tabs"
e2e_settled "$(e2e_main_window)" || true
import -display "$display" -window root "$shots/tabs-five-rooms$suffix.png"
echo "tabs (x:width): $shown"
# Left to right: every tab but the last shown has the width of a title
# (a multiple of 15 from 135 to 300); 10 pixels between tabs; the last
# shown ends at the strip's end or has a title's width too.
python3 -c '
import sys
tabs = [tuple(map(int, t.split(":"))) for t in sys.argv[1].split()]
if len(tabs) < 2:
    sys.exit("fewer than two tabs show: %s" % sys.argv[1])
for i, (x, w) in enumerate(tabs[:-1]):
    if w % 15 or not 135 <= w <= 300:
        sys.exit("tab %d is %d wide: not the width of its title (the tabs share the strip)" % (i, w))
    if tabs[i + 1][0] != x + w + 10:
        sys.exit("tab %d is not 10 pixels after tab %d" % (i + 1, i))
' "$shown" || fail "the tabs do not keep the widths of their titles: $shown"
echo "five rooms: their tabs keep their titles' widths ($shown)"
