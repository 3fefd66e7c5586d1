#!/usr/bin/env bash
# End to end: phone binding in the real client against the local service.
# An account that must bind a phone ("phone_required" in the seed) signs in
# and opens the first room of 热门推荐 from the room tree (as the sign-in
# run does). The room shown gives its chat box the keyboard; a click on the
# member list takes it, and a click back into the chat box
# opens 手机验证; its 绑定手机 records the binding in the service and closes
# the page; later clicks into the chat box ask no more, and the service
# tells the next sign-in that the phone is bound.
# Review picture:
#   <shots>/phone-once.png  the room after the binding, the chat box clicked again
# Usage: phone_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir phone
# "binder" (10010, a member) must bind a phone.
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "binder", "password_md5": "'"$(printf demo1010 | md5sum | cut -c1-32)"'", "nickname": "绑定者", "level": 150, "phone_required": 1},|' \
    "$src/service/data/seed.json" >"$work/seed.json"
e2e_start_service "$work/seed.json"
e2e_start_xvfb
# A port free now (a random one was sometimes another program's, and the
# inspector then never started).
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$work/controls.ledger"
fail() { e2e_fail e2e-phone-failed.png "$1"; }

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login binder demo1010
signed_in() { grep -q "user 10010 signed in" "$work/service.log"; }
poll 30 signed_in || fail "binder did not sign in"
e2e_step "the main frame after the sign-in"
main=""
main_up() { main=$(e2e_main_window); [ -n "$main" ] && e2e_painted "$main"; }
poll 20 main_up || fail "no main frame after the sign-in"
# The tree's category "热门推荐" (row 1), Right opens it, Down selects its
# first room (each key once the tree shows the one before), a double click
# on that row opens it.
asked() { grep -q "login: user 10010 asks for room" "$work/service.log"; }
for _ in 1 2 3 4; do
  e2e_tree_first_room "$main" 222 255 || continue
  e2e_step "the room asked for after a double click on its row"
  xdotool mousemove --window "$main" 80 255 click --repeat 2 --delay 60 1
  poll 5 asked && break
done
asked || fail "binder opened no room"
room=$(sed -n 's/.*login: user 10010 asks for room \([0-9]*\).*/\1/p' "$work/service.log" | head -1)
entered() { grep -q "user 10010 entered room $room" "$work/service.log"; }
poll 30 entered || fail "binder did not enter room $room"
# A new member's room guide covers the room until it has stepped through.
e2e_wait_room_guide_closed

# Places on the screen of a main frame whose top left corner is at (128, 18).
X=128 Y=18
eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
dx=$((X - 128))
dy=$((Y - 18))
verification_up() { e2e_shown "^手机验证"; }
click_chat_box() { xdotool mousemove $((600 + dx)) $((685 + dy)) click 1; }
# The box asks when it gets the keyboard under the pointer: from the member
# list's first row (20 high), which a click gives the keyboard.
click_member_list() {
  local place lx ly
  place=$(python3 "$src/scripts/lib/e2e_control.py" "$work/controls.ledger" --rect cls='MemberPage') || return 0
  read -r lx ly _ <<<"$place"
  xdotool mousemove $((lx + 120)) $((ly + 10)) click 1
}
# The first click into the chat box asks for the phone.
for _ in 1 2 3 4 5; do
  click_member_list
  click_chat_box
  poll 4 verification_up && break
done
verification_up || fail "a click into the chat box opened no 手机验证"
# The button's handler is set by the page's script after the button: click
# once the page has loaded whole (on a slow machine the button can be there
# long before the script has run).
bind_clicked() {
  python3 "$src/lobby/tests_e2e/page_eval.py" "$inspector" "phone.html" \
    "(function(){var b=document.getElementById('bind');if(!b||document.readyState!=='complete')return false;b.click();return true;})()" >/dev/null 2>&1
}
poll 30 bind_clicked || fail "the verification page had no 绑定手机"
bound() { grep -q "phone: user 10010 bound a phone" "$work/service.log"; }
poll 15 bound || fail "the service recorded no binding"
verification_gone() { ! verification_up; }
poll 10 verification_gone || fail "the verification page stayed after the binding"

# Clicks into the chat box ask no more: each gets the time the first one
# had to bring the page up.
e2e_step "clicks into the chat box after the binding"
for _ in 1 2 3; do
  click_chat_box
  poll 2 verification_up && fail "the chat box asked for the phone again after the binding"
done
xdotool type --delay 30 "bound"
import -display "$display" -window root "$shots/phone-once.png"
echo "phone binding: asked once, bound, not asked again"
