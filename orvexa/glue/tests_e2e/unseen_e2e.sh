#!/usr/bin/env bash
# End to end, on a plain virtual display (no window manager, no compositing
# manager): the real morvia in room 2001 (the guest-level "visitor", whom
# the lobby takes there), its pages read through the web engine's inspector.
#  1. The room shown: its pages count as on the screen.
#  2. Another window over the whole screen: every page of the client counts
#     as hidden (document.visibilityState), so none draws for nobody.
#  3. Covered, a second member (bob, through test_gift_glue's helper) sends
#     the client five gifts: the lines reach the panes all the same.
#  4. The covering window closed: the pages are on the screen again and the
#     public pane shows the new lines (its picture changes from the one
#     before the cover): <shots>/unseen-uncovered.png.
# Minimised, the pages are hidden too; a frame can be minimised only where a
# window manager can bring it back, so that is checked under openbox by
# minimise_e2e.sh.
# Usage: unseen_e2e.sh <out folder> <shots folder> <source folder> <test_gift_glue>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert display python3
e2e_workdir unseen-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/unseen-uncovered.png"

fail() {
  cat "$work/helper.log" 2>/dev/null || true
  e2e_fail unseen-uncovered.png "$1"
}
e2e_wait_panes "登录房间成功" || fail "the room's panes never showed the login's system tip"
e2e_wait_room_guide_closed
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"

# "<pages counted as on the screen> <pages>"
shown() { python3 "$src/scripts/lib/page_probe.py" shown "$inspector" 2>/dev/null || echo "? ?"; }
some_shown() { read -r seen all < <(shown); [ "$seen" != "?" ] && [ "$seen" -gt 0 ]; }
none_shown() { read -r seen all < <(shown); [ "$seen" = 0 ] && [ "$all" -gt 0 ]; }

# ---- 1. the room shown ----
e2e_step "the room's pages on the screen"
poll 10 some_shown || fail "no page of the shown room counts as on the screen ($(shown))"
# The public pane (from the frame's corner), once it holds still.
pane="$main 272 100 500 305"
# shellcheck disable=SC2086
e2e_settled $pane || true
# shellcheck disable=SC2086
before=$(e2e_area_sum $pane)

# ---- 2. covered by another window ----
convert -size 1280x800 xc:"#5a7a9a" "$work/cover.png"
display -title unseen-cover -geometry 1280x800+0+0 "$work/cover.png" &
cover=$!
pids+=($cover)
cover_up() { [ -n "$(xdotool search --onlyvisible --name "^unseen-cover$" 2>/dev/null || true)" ]; }
e2e_step "the covering window"
poll 10 cover_up || fail "the covering window did not come"
xdotool windowraise "$(xdotool search --onlyvisible --name "^unseen-cover$" | head -1)"
e2e_step "every page hidden under the covering window"
poll 10 none_shown || fail "pages under a window that covers the whole screen still count as on the screen ($(shown))"

# ---- 3. lines while covered ----
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_TO=10009 \
  MORVIA_E2E_STAY_MS=60000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
pids+=($!)
e2e_wait_panes "送给 您: 5 盒 巧克力" || fail "the gift's line did not reach the covered room's panes"
none_shown || fail "a line made a covered page count as on the screen ($(shown))"

# ---- 4. uncovered ----
kill "$cover"
wait "$cover" 2>/dev/null || true
e2e_step "the pages on the screen again"
poll 10 some_shown || fail "the uncovered room's pages stay hidden ($(shown))"
# shellcheck disable=SC2086
pane_changed() { [ "$(e2e_area_sum $pane)" != "$before" ]; }
e2e_step "the new lines drawn in the public pane"
poll 10 pane_changed || fail "the uncovered public pane does not show the lines that came while it was covered"
# shellcheck disable=SC2086
e2e_settled $pane || true
import -display "$display" -window root "$shots/unseen-uncovered.png"
touch "$work/done"
