#!/usr/bin/env bash
# End to end, on a plain virtual display (no compositing manager): the
# real morvia, the guest-level "visitor" on a first sign-in, whom the lobby
# takes into room 2001 by itself.
#  1. Once the room's guide has closed, the chat input's grey hint
#     "随便叨叨,每天心情好!!!" is painted in the box (its grey pixels read
#     from the screen): <shots>/input-hint.png.
#  2. A click into the input and a word typed; the input's right-click menu
#     opened and closed with Escape: the word is still shown
#     (<shots>/input-after-menu.png), and after a click and a key.
#  3. The room's tab is closed: the lobby's guide comes up over the main
#     frame, and the lobby is seen under its veil, darkened, not a flat box,
#     the hall page (a web view) included once it has drawn
#     (<shots>/hall-guide-veil.png); it closes by itself.
# Usage: hint_guide_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
# The first sign-in of its member: the guides are what this run looks at.
e2e_first_sign_in=1
e2e_require Xvfb xdotool import convert
e2e_workdir hint-guide-e2e
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_start_xvfb
e2e_start_client
e2e_visitor_enters_room "$shots/input-hint.png"

fail() {
  echo "$1"
  if [ -n "${2:-}" ]; then import -display "$display" -window root "$shots/$2" 2>/dev/null || true; fi
  tail -30 "$work/morvia.log"
  exit 1
}
e2e_wait_room_guide_closed
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X my=$Y mw=$WIDTH mh=$HEIGHT
# The chat input's first line, inside its frame (the room of a main frame
# whose corner is at (128, 30) has it at (408, 676) on the screen).
input="$main 280 646 400 24"

# ---- 1. the hint ----
# Pixels of the hint's grey (#B4B4B4 and its anti-aliased edges) in the input.
hint_pixels() {
  read -r ox oy < <(e2e_origin "$main")
  timeout 10 import -display "$display" -window root -crop "400x24+$((ox + 280))+$((oy + 646))" +repage png:- \
    2>/dev/null | convert - -fuzz 12% -fill black -opaque "#b4b4b4" -fill white +opaque black -negate \
    -format "%[fx:round(mean*w*h)]" info: 2>/dev/null || echo 0
}
hint_shown() { [ "$(hint_pixels)" -gt 40 ]; }
e2e_step "the input's grey hint"
poll 10 hint_shown || fail "the chat input shows no grey hint ($(hint_pixels) grey pixels)" input-hint.png
import -display "$display" -window root "$shots/input-hint.png"

# ---- 2. a word typed; the right-click menu closed with Escape ----
# shellcheck disable=SC2086
e2e_type_into $input "hellohello" || fail "the input does not show the word typed" input-after-menu.png
typed=$(e2e_ink $input)
windows_before=$(e2e_client_windows)
read -r ox oy < <(e2e_origin "$main")
xdotool mousemove $((ox + 400)) $((oy + 672)) click 3
menu_up() { [ "$(e2e_client_windows)" != "$windows_before" ]; }
e2e_step "the input's right-click menu"
poll 10 menu_up || fail "the input's right-click menu did not open" input-after-menu.png
xdotool key Escape
menu_gone() { [ "$(e2e_client_windows)" = "$windows_before" ]; }
e2e_step "the menu closed by Escape"
poll 10 menu_gone || fail "Escape did not close the input's menu" input-after-menu.png
# shellcheck disable=SC2086
word_shown() { [ "$(e2e_ink $input)" -ge $((typed * 3 / 4)) ]; }
e2e_step "the word shown again once the menu closed"
poll 10 word_shown || fail "the input shows nothing once its menu closed ($(e2e_ink $input) dark pixels, $typed before)" input-after-menu.png
import -display "$display" -window root "$shots/input-after-menu.png"
xdotool mousemove $((ox + 600)) $((oy + 658)) click 1
xdotool type --delay 30 "x"
poll 10 word_shown || fail "the input shows nothing after a click and a key either" input-after-menu.png

# ---- 3. the room's tab closed: the lobby's guide ----
# The visitor is a guest, whom the lobby asks to register three minutes after
# the sign-in: the registration page ("注册") over an overlay as large as the
# frame, like the guide's. A slow client (a sanitizer build) has the run here
# by then, so the guide is the window that came over the frame with the
# click, neither one that was there before it nor the overlay the
# registration page is owned by; and the run waits for that window to go.
overlays() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    [ "$w" = "$main" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}" = "$mw" ] && [ "${HEIGHT:-0}" = "$mh" ] && [ "${X:-0}" = "$mx" ] && [ "${Y:-0}" = "$my" ] &&
      echo "$w"
  done
  return 0
}
registration_pages() { xdotool search --all --onlyvisible --pid "$client" --name "^注册$" 2>/dev/null || true; }
registration_overlays() {
  local page owner
  for page in $(registration_pages); do
    owner=$(xprop -id "$page" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
    [ -n "$owner" ] && echo $((owner))
  done
  return 0
}
guide=""
covering() {
  local w
  for w in $(overlays); do
    grep -qx "$w" <<<"$overlays_before" && continue
    grep -qx "$w" <<<"$(registration_overlays)" && continue
    guide=$w && return 0
  done
  return 1
}
guide_up() { [ -n "$guide" ] && xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$guide"; }
# Closes the registration page by its close button, as the member would, and
# waits for its overlay to go with it: the lobby is then seen as it is.
close_registration() {
  local page WIDTH HEIGHT X Y SCREEN WINDOW
  registration_shown() { [ -n "$(registration_pages)" ]; }
  registration_gone() { ! registration_shown && [ -z "$(overlays)" ]; }
  registration_shown || return 0
  e2e_step "the registration page asked of the guest closed"
  page=$(registration_pages | head -1)
  eval "$(xdotool getwindowgeometry --shell "$page")"
  for _ in 1 2 3; do
    xdotool mousemove --window "$page" $((WIDTH - 18)) 14 click 1
    poll 3 registration_gone && return 0
  done
  fail "the registration page asked of the guest did not close with its overlay" hall-guide-veil.png
}
overlays_before=$(overlays)
e2e_step "the room tab's close button"
e2e_until_changed 5 root $((mx + 507)) $((my + 3)) 16 16 "the room tab's close button under the pointer" \
  xdotool mousemove $((mx + 515)) $((my + 11)) || true
xdotool click 1
e2e_step "the room closed and the lobby's guide up"
poll 15 grep -q "user 10009 left room 2001" "$work/service.log" || fail "the room's tab did not close" hall-guide-veil.png
poll 10 covering || fail "closing the first room's tab showed no guide over the lobby" hall-guide-veil.png
# Grabs while the guide is up; then the lobby without it.
grabs=0
while [ "$grabs" -lt 40 ] && guide_up; do
  import -display "$display" -window root "$work/guide-$grabs.png" 2>/dev/null && grabs=$((grabs + 1))
done
uncovered() { ! guide_up; }
poll 30 uncovered || fail "the lobby's guide did not close" hall-guide-veil.png
close_registration
e2e_settled "$main" || true
import -display "$display" -window root "$work/lobby.png"
# The lobby's room tree (its groups, left of the lobby): under the veil it
# is darker than without it and still holds what the lobby shows there
# (many colours, not a flat box).
tree=200x130+$((mx + 30))+$((my + 270))
# The hall page beside it (a web view): its texts and links, not one flat
# grey, once the page has drawn (the veil follows what changes under it).
page=600x350+$((mx + 250))+$((my + 100))
area_mean() { convert "$1" -crop "$2" +repage -colorspace gray -format "%[fx:round(mean*1000)]" info:; }
area_colours() { convert "$1" -crop "$2" +repage -format %k info:; }
plain=$(area_mean "$work/lobby.png" "$tree")
veiled=""
for i in $(seq 0 $((grabs - 1))); do
  [ "$(area_mean "$work/guide-$i.png" "$tree")" -lt $((plain * 3 / 4)) ] || continue
  [ "$(area_colours "$work/guide-$i.png" "$tree")" -gt 8 ] || continue
  [ "$(area_colours "$work/guide-$i.png" "$page")" -gt 40 ] || continue
  veiled=$i
  break
done
[ -n "$veiled" ] && cp "$work/guide-$veiled.png" "$shots/hall-guide-veil.png"
[ -n "$veiled" ] || { cp "$work/guide-0.png" "$shots/hall-guide-veil.png" 2>/dev/null || true
  fail "in $grabs grabs the lobby is not seen under its guide's veil (the tree's brightness without it: $plain; under it:\
 $(area_mean "$work/guide-0.png" "$tree"), $(area_colours "$work/guide-0.png" "$tree") colours; the hall page under it:\
 $(area_colours "$work/guide-$((grabs - 1))".png "$page") colours at the last grab)"; }
echo "the input's hint, its word after the menu and the lobby under its guide's veil:" \
  "$shots/input-hint.png, $shots/input-after-menu.png, $shots/hall-guide-veil.png"
