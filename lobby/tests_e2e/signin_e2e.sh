#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service. The login dialog comes up over the main frame; the script types a
# seeded account and its password into it, presses Enter and waits until the
# sign-in completes (the lobby hides the dialog only then). Then it opens a
# room from the room tree: a click on the category "热门推荐" gives the tree
# the keys, Right opens the category and Down selects its first room, whose
# row is then where the tree's fixed row heights put it (checked by its
# selection colour before the double click). The room's entry is read from
# the service's log and its tab from the caption strip; the tab's back
# button returns to the lobby. It keeps two pictures for review:
#   <shots>/login.png  the login dialog as the user first sees it
#   <shots>/lobby.png  the lobby with its room tree and the open room's tab
# Every step polls for its outcome and repeats its input a few times, so a
# slow machine only makes the run longer.
# Usage: signin_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert
e2e_workdir e2e
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
e2e_start_client

# The biggest visible window of the client: the main frame (its window may
# be made anew when the hall's web view first comes up).
main_window() {
  local best=0 found="" w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    if [ -n "${WIDTH:-}" ] && [ $((WIDTH * HEIGHT)) -gt "$best" ]; then best=$((WIDTH * HEIGHT)); found=$w; fi
  done
  echo "$found"
}
# A picture of the main frame: cut from the whole screen (a capture of the
# window itself can hang while the window is being made anew).
grab_frame() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  timeout 10 import -display "$display" -window root "$work/root.png" 2>/dev/null || return 1
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/frame.png" 2>/dev/null
}
# The colour of one pixel of the main frame, as ImageMagick names it.
frame_pixel() {
  grab_frame "$1" || { echo none; return; }
  convert "$work/frame.png" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null || echo none
}
room_selected() { [ "$(frame_pixel "$main" 120 "$room_y")" = "$selected" ]; }
room_asked() {
  room=$(sed -n 's/.*login: user 10001 asks for room \([0-9]*\).*/\1/p' "$work/service.log" | head -1)
  [ -n "$room" ]
}
lobby_shown() { [ "$(frame_pixel "$main" 120 600)" = "srgb(235,234,239)" ]; }
fail() {
  timeout 10 import -display "$display" -window root "$shots/e2e-failed.png" 2>/dev/null || true
  echo "$1"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
# The start page fills the hall's web view right of the hall list (white,
# where the lobby alone paints its pale header) shortly after the dialog.
main=""
for _ in $(seq 1 100); do
  main=$(main_window)
  [ -n "$main" ] && [ "$main" != "$dialog" ] && [ "$(frame_pixel "$main" 600 62)" = "srgb(255,255,255)" ] && break
  sleep 0.2
done
sleep 1
import -display "$display" -window root "$shots/login.png"

# Account, Tab to the password, Enter.
e2e_type_login alice demo1001

signed=""
for _ in $(seq 1 150); do
  if [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; then signed=1; break; fi
  sleep 0.2
done
[ -n "$signed" ] || fail "no sign-in within 30 s"
main=$(main_window)
[ -n "$main" ] || fail "no main window"

# Frame coordinates: the caption strip is 32 high, the hall list's tree
# starts 75 below the lobby's top; top-level rows are 35 high, rooms 30.
# Row 1 is "热门推荐"; its first room is the row right below it.
category_y=159
room_y=192
selected="srgb(73,181,254)"
chosen=""
for _ in 1 2 3; do
  xdotool mousemove --window "$main" 62 "$category_y" click 1
  sleep 0.4
  xdotool key Right
  sleep 0.3
  xdotool key Down
  poll 5 room_selected && { chosen=1; break; }
done
[ -n "$chosen" ] || fail "the tree did not select the first room of 热门推荐"

room=""
for _ in 1 2 3; do
  xdotool mousemove --window "$main" 80 "$room_y" click --repeat 2 --delay 60 1
  poll 5 room_asked && break
done
[ -n "$room" ] || fail "a double click on the room row asked for no room"
poll 30 grep -q "user 10001 entered room $room" "$work/service.log" || fail "the client did not enter room $room"

# The room's tab: a light run on the caption strip right of the site's
# title; its back button sits 45 pixels before the tab's right end.
tab_end=""
for _ in $(seq 1 50); do
  grab_frame "$main" || { sleep 0.2; continue; }
  tab_end=$(convert "$work/frame.png" -crop 900x1+200+17 +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(,)]' 'NR > 1 && !done { x = $1 + 200; bright = ($3 > 200 && $4 > 200 && $5 > 200)
                                     if (bright && !start) start = x; if (bright) last = x
                                     if (start && x - last > 30) done = 1 }
                   END { if (start && last - start > 100) print last }')
  [ -n "$tab_end" ] && break
  sleep 0.2
done
[ -n "$tab_end" ] || fail "no tab for room $room on the caption strip"

# Back to the lobby: the tree (its pale background below the rows) shows again.
back=""
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((tab_end - 25)) 12 click 1
  poll 5 lobby_shown && { back=1; break; }
done
[ -n "$back" ] || fail "the tab's back button did not bring the lobby back"
# Let the hall's page settle after the room's link opened it.
sleep 2
import -display "$display" -window root "$shots/lobby.png"
kill -0 "$client" 2>/dev/null || fail "the client ended"

echo "signed in and entered room $room; pictures in $shots/login.png and $shots/lobby.png"
