#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service. The guest "visitor" enters room 2001 (the lobby takes a guest
# there by itself), opens the tool bar's overflow panel and its
# interactive-apps button; the interactive game's page of the service's
# room pages (served to signed-in members only) opens in its dialog above the
# tool bar, and a picture is kept:
#   <shots>/toolpage.png  the room with the interactive game's page
# Usage: toolpage_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import
e2e_workdir toolpage-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
e2e_start_client
e2e_visitor_enters_room "$shots/toolpage.png"
# A guest's first room shows the room guide, which closes itself after its
# third step.
e2e_wait_room_guide_closed
# Places on the screen of a main frame whose top left corner is at (128, 30).
X=128 Y=30
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 30))
# The tool bar's overflow button, then the interactive-apps button in its panel.
before=$(e2e_client_windows)
xdotool mousemove $((810 + dx)) $((653 + dy)) click 1
e2e_wait_new_window "$before" 10 "the tool bar's overflow panel" || e2e_fail toolpage.png "the overflow panel did not open"
xdotool mousemove $((846 + dx)) $((622 + dy)) click 1
e2e_step "the interactive game's dialog"
poll 20 e2e_shown "^互动游戏" || e2e_fail toolpage.png "the interactive game's dialog did not open"
game=$(xdotool search --onlyvisible --name "^互动游戏" | head -1)
e2e_wait_painted "$game" "the interactive game's dialog"
e2e_settled "$game" || true  # the page loads in the web engine
import -display "$display" -window root "$shots/toolpage.png" || true
if grep -q "no session for /roomweb" "$work/service.log"; then
  e2e_fail toolpage.png "the room page was refused: the client's session id did not reach it"
fi
echo "the interactive game's page opened"
