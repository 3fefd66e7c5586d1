#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service opens a room. The service runs the shipped seed with one more
# account, "visitor", at the guest level, and the site value "autorooms"
# naming room 2001, so the lobby itself enters that room after the sign-in
# (as it does for guests); the room holds a dozen simulated members. Once the
# client is in the room, it types a line itself and sends it with Enter; a
# second member (bob, through test_room_glue's helper) enters, speaks and
# whispers to the client. The panes' pages are read through the web
# engine's inspector until they hold the system tip, the enter tip, the own
# line, bob's line with his level's badge loaded and the whisper; then the
# pictures are taken once the panes show ink:
#   <shots>/room.png  the whole room
#   <shots>/chat.png  its chat panes
#   <shots>/room-guide.png  the room guide over the main window (first room)
#   <shots>/guide-veil.png  its chat step, the room darkened under its veil
# Usage: room_e2e.sh <out folder> <shots folder> <source folder> <test_room_glue>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
# The first sign-in of its member: the room guide is what this run looks at.
e2e_first_sign_in=1
e2e_require Xvfb xdotool import convert python3
e2e_workdir room-e2e
e2e_visitor_seed
# bob at a level whose badge his lines carry.
sed -i 's|"nickname": "小波", "level": 100,|"nickname": "小波", "level": 300,|' "$work/seed.json"
e2e_start_service "$work/seed.json" "simulated_members = 2001:12"
e2e_start_xvfb
# The web engine's inspector answers what the panes' pages hold.
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
e2e_visitor_enters_room "$shots/room.png"

fail() {
  echo "$1"
  import -display "$display" -window root "$shots/room.png" || true
  tail -30 "$work/morvia.log"; tail -20 "$work/service.log"; cat "$work/helper.log" 2>/dev/null || true
  exit 1
}
# Dark pixels ("ink") on the page colour of a pane's area of the screen.
ink() {
  import -display "$display" -window root -crop "$1" "$work/pane.png" 2>/dev/null || { echo 0; return; }
  convert "$work/pane.png" -fill white -fuzz 10% -opaque "#fdf5ed" -threshold 90% -negate \
    -format "%[fx:round(mean*w*h)]" info: 2>/dev/null || echo 0
}
# Places on the screen of a main frame whose top left corner is at (128, 18);
# they follow the frame wherever it was placed.
X=128 Y=18
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 18))
public_pane=480x280+$((410 + dx))+$((130 + dy))
lower_pane=480x180+$((410 + dx))+$((435 + dy))
wait_ink() {
  local until=$((SECONDS + 45 * e2e_slow))
  while [ "$SECONDS" -lt "$until" ]; do [ "$(ink "$1")" -gt "$2" ] && return 0; sleep 0.2; done
  return 1
}

# A guest's first room shows the room guide as soon as the room opens (it
# covers the panes until it closes, so it is looked at first): the room
# darkened under its veil with a step's callout, each step 3 s, the chat
# step's callout over the chat input; the guide closes itself after its
# third step. The screen is grabbed again and again while the guide is up
# (a busy machine's single looks fall behind its steps); then the grabs
# are read: the veil is the member list's area darker under the guide than
# once it closed (room-guide.png, the first such grab), and the chat step
# is the grab whose chat callout's place is bright while the veil darkens
# the rest (guide-veil.png).
main=$(e2e_main_window)
guide=""
guide_up() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW mw mh mx my
  eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
  mw=$WIDTH mh=$HEIGHT mx=$X my=$Y
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    [ "$w" = "$main" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "$WIDTH" = "$mw" ] && [ "$HEIGHT" = "$mh" ] && [ "$X" = "$mx" ] && [ "$Y" = "$my" ] && guide=$w && return 0
  done
  return 1
}
e2e_step "the room's guide"
poll 10 guide_up || fail "the guest's first room shows no guide"
e2e_step "the room's guide, grabbed while it is up"
grabs=0
while [ "$grabs" -lt 80 ] && guide_up; do
  import -display "$display" -window root "$work/guide-$grabs.png" 2>/dev/null && grabs=$((grabs + 1))
done
guide_gone() { ! guide_up; }
poll 30 guide_gone || fail "the room's guide did not close"
import -display "$display" -window root "$work/after-guide.png"
area_mean() { convert "$1" -crop "$2" +repage -colorspace gray -format "%[fx:round(mean*1000)]" info:; }
# The member list (right of the chat column) and the chat callout's place.
members=200x200+$((950 + dx))+$((300 + dy))
callout=360x24+$((425 + dx))+$((618 + dy))
plain=$(area_mean "$work/after-guide.png" "$members")
first="" chat="" brightest=0
for i in $(seq 0 $((grabs - 1))); do
  [ "$(area_mean "$work/guide-$i.png" "$members")" -lt $((plain * 3 / 4)) ] || continue
  [ -n "$first" ] || first=$i
  lit=$(area_mean "$work/guide-$i.png" "$callout")
  [ "$lit" -gt "$brightest" ] && brightest=$lit chat=$i
done
[ -n "$first" ] || fail "no veil under the guide in $grabs grabs (the member list's brightness without it: $plain)"
cp "$work/guide-$first.png" "$shots/room-guide.png"
cp "$work/guide-$chat.png" "$shots/guide-veil.png"
[ "$brightest" -gt 850 ] || fail "no grab of the guide's $grabs shows its chat step (the callout's place at most $brightest)"

# The login's system tip shows in the public pane. The panes are painted by
# the web engine, whose frames reach the screen only while the client's own
# windows leave the user-interface thread time: a window that repaints
# without end starves them (and the inspector, which runs on that thread).
if ! wait_ink "$public_pane" 100; then
  import -display "$display" -window root "$shots/room.png" || true
  echo "the room's panes show nothing within $((45 * e2e_slow)) s: a window of the client repaints without end" \
       "(the lobby's tab strip invalidates its tabs from its own paint)"
  exit 1
fi
e2e_wait_panes "登录房间成功" || fail "the public pane shows ink but its page has no system tip"

# The client types a line into its input box and sends it with Enter.
xdotool mousemove $((600 + dx)) $((685 + dy)) click 1
xdotool type --delay 30 "hello"  # a guest speaks at most 10 characters
xdotool key Return
e2e_wait_panes "hello" || fail "the client's own line did not reach its panes"

# The other member enters, speaks and whispers to the client.
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_WHISPER_TO=10009 \
  MORVIA_E2E_STAY_MS=60000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='RoomGlueE2E.*' >"$work/helper.log" 2>&1 &
helper_pid=$!
pids+=($helper_pid)
e2e_wait_panes "进入房间" "大家晚上好！" "悄悄话：只告诉你" || fail "bob's enter tip, line or whisper did not reach the panes"
# His level's badge, loaded in the page.
e2e_wait_panes "[picture loaded 300.gif]" || fail "the level badge of bob's lines did not load"
kill -0 "$client" 2>/dev/null || fail "the client ended"
# The lower pane (own lines and whispers in two-window mode) shows them too.
wait_ink "$lower_pane" 100 || fail "the lower chat pane shows none of its lines"
e2e_settled "$(e2e_main_window)" || true  # the last frames of both panes
import -display "$display" -window root "$shots/room.png"
import -display "$display" -window root -crop 504x670+$((398 + dx))+$((50 + dy)) "$shots/chat.png"
touch "$work/done"
wait "$helper_pid" || fail "the second member failed"
echo "in the room with lines of each kind; pictures in $shots/room.png and $shots/chat.png"
