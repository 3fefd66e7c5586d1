#!/bin/bash
# End to end: the real morvia under a virtual display against the local
# service. alice (10001) has bob (10002) as a friend, a message bob left
# while she was away and a waiting request of carol (10003), all put into
# the service's store before she signs in. She agrees to carol's request in
# the question box, the friends button shows both friends with bob's unread
# message, a double click on bob opens the chat window with his message,
# and her answer (typed at once into its input, Enter) is kept for bob, who
# is away. The friends'
# information (avatar, level) comes from the service's user-information
# page, and the question box stands over the main frame, not in a corner.
# Then 更换用户 (the close button's prompt; Enter in the question presses
# its 是): alice's chat window goes, her password (记住密码 not ticked) is
# not kept, so one click on 登录 asks for it (Enter presses the notice's
# 确定); grace signs in and sees no friend or window of alice's, and her
# hall (the home page and the 大厅 button's) lists the rooms; 更换用户
# again to eve, whom the service refuses: the refusal page names eve.
#
# Review pictures:
#   <shots>/lobby-contacts.png  the lobby with the contact panel
#   <shots>/friends.png         the contact panel with the friends' pictures
#   <shots>/lobby-im.png        the chat window over it after the answer
#   <shots>/im-window.png       the chat window alone
#   <shots>/switch-user.png     grace's lobby with her (empty) friends panel
#   <shots>/switch-user-hall.png  grace's hall: the rooms' links
#
# Usage: contacts_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick, python3 or sqlite3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert sqlite3 python3
e2e_workdir contacts
e2e_start_service "$src/service/data/seed.json"
poll 10 sqlite3 "$work/state.db" "SELECT count(*) FROM contacts" >/dev/null || { echo "no contacts table"; exit 1; }
sqlite3 "$work/state.db" "INSERT INTO contacts VALUES (10001, 10002), (10002, 10001);
  INSERT INTO contact_requests VALUES (10003, 10001, 'hi');
  INSERT INTO stored_messages (sender_id, receiver_id, sent_at, text) VALUES (10002, 10001, 0, '<b>plain</b> hello alice');"
e2e_start_xvfb
# E2E_WM=1: with a window manager (openbox) on the display, for a walk by hand.
[ "${E2E_WM:-0}" = 1 ] && e2e_start_wm
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"

fail() {
  timeout 10 import -display "$display" -window root "$shots/e2e-contacts-failed.png" 2>/dev/null || true
  echo "$1"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login alice demo1001
e2e_step "the sign-in"
poll 30 grep -q "user 10001 signed in" "$work/service.log" || fail "no sign-in within $((30 * e2e_slow)) s"

# carol's request: "确定" of the question box agrees.
e2e_step "the question for carol's request"
box_up() { xdotool search --onlyvisible --name "^提示" >/dev/null 2>&1; }
poll 15 box_up || fail "no question for carol's request"
box=$(xdotool search --onlyvisible --name "^提示" | head -1)
e2e_wait_painted "$box" "the question box"
eval "$(xdotool getwindowgeometry --shell "$box")"
[ "$X" -gt 20 ] && [ "$Y" -gt 20 ] || fail "the question box stands in the screen's corner ($X, $Y)"
xdotool mousemove $((X + 212)) $((Y + 134)) click 1
poll 10 grep -q "users 10001 and 10003 are contacts now" "$work/service.log" || fail "agreeing made no friendship"

main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
# The friends button at the hall list's bottom.
xdotool mousemove --window "$main" 122 $((HEIGHT - 24)) click 1
e2e_settled "$main" || true
grab() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$main")"
  timeout 10 import -display "$display" -window root "$work/root.png"
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}
# A second after the list came, both friends' information is fetched.
info_of() { grep -q "userinfo: information of user $1 for 10001" "$work/service.log"; }
poll 15 info_of 10002 || fail "bob's information was not fetched"
poll 15 info_of 10003 || fail "carol's information was not fetched"
e2e_settled "$main" || true
grab "$shots/lobby-contacts.png"
convert "$shots/lobby-contacts.png" -crop "240x300+2+200" +repage "$shots/friends.png"
# Two friends in the panel (its friends tab's caption counts them): the
# panel's first row is bob's, with his unread message.
[ "$(sqlite3 "$work/state.db" "SELECT count(*) FROM stored_messages")" = 0 ] || fail "bob's message was not fetched"

# A double click on bob's row opens the chat window with his line.
e2e_step "the chat window with bob"
windows() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | sort; }
before=$(windows)
xdotool mousemove --window "$main" 100 $((32 + 63 + 111 + 24 + 15)) click --repeat 2 --delay 80 1
e2e_wait_new_window "$before" 10 "the chat window" || fail "a double click on bob's row opened no chat window"
chat=$popup
# Typed at once, as the window came: the keys land in its input (the double
# click's second press on the panel leaves the keyboard with the window).
e2e_step "the keyboard at the chat window"
poll 5 e2e_has_keyboard "$chat" || fail "the chat window double-clicked open did not take the keyboard"
xdotool type --delay 30 "hello bob"
xdotool key Return
e2e_step "alice's answer kept for bob"
poll 10 grep -q "message of 10001 kept for 10002" "$work/service.log" ||
  fail "alice's answer, typed as the chat window opened, was not sent"
e2e_settled "$main" || true
grab "$shots/lobby-im.png"
# The chat window alone: the client's 450 x 380 window.
rm -f "$shots/im-window.png"
for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if [ "$WIDTH" = 450 ] && [ "$HEIGHT" = 380 ]; then
    timeout 10 import -display "$display" -window root "$work/root.png"
    convert "$work/root.png" -crop "450x380+${X}+${Y}" +repage "$shots/im-window.png"
    break
  fi
done
[ -f "$shots/im-window.png" ] || fail "no chat window of 450 x 380"

# 更换用户 (记住密码 was not ticked): nothing of alice stays. The close
# button's prompt, 更换用户, and Space on the question presses its 是 (the
# button that has the keyboard; Enter answers no box).
e2e_step "更换用户 from the close button's prompt"
prompt="" box=""
prompt_up() { prompt=$(xdotool search --onlyvisible --name "^关闭提示$" 2>/dev/null | head -1 || true); [ -n "$prompt" ]; }
question_up() { box=$(e2e_notice || true); [ -n "$box" ]; }
eval "$(xdotool getwindowgeometry --shell "$main")"
e2e_click_until "$main" $((WIDTH - 20)) 17 prompt_up || fail "the close button opened no exit prompt"
e2e_click_until "$prompt" 74 134 question_up || fail "更换用户 asked nothing"
e2e_wait_painted "$box" "the question"
e2e_step "Space in the question"
xdotool windowfocus "$box" 2>/dev/null || true
poll 5 e2e_has_keyboard "$box" || true
xdotool key space
signed_out() { grep -q "contacts: signed out; 1 chat windows closed" "$work/morvia.log"; }
poll 10 signed_out || fail "Space in the question did not sign alice out (or her chat window stayed)"
chat_gone() { ! e2e_client_windows | grep -qx "$chat"; }
poll 10 chat_gone || fail "alice's chat window with bob survived 更换用户"
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come back"
# Her password was not to be remembered: one click on 登录 asks for it and
# signs nobody in; Space on that notice presses its 确定.
e2e_step "one click on 登录 after 更换用户"
signed_before=$(grep -c "user 10001 signed in" "$work/service.log")
xdotool windowraise "$dialog" 2>/dev/null || true
e2e_click_until "$dialog" 140 283 question_up || fail "one click on 登录 asked for no password"
[ "$(grep -c "user 10001 signed in" "$work/service.log")" = "$signed_before" ] ||
  fail "one click on 登录 signed alice in again"
xdotool windowfocus "$box" 2>/dev/null || true
poll 5 e2e_has_keyboard "$box" || true
xdotool key space
box_gone() { ! e2e_client_windows | grep -qx "$box"; }
poll 10 box_gone || fail "Space did not press the notice's 确定"

# Signed out, the hall shows the start page again (its text for a user not
# signed in), not alice's hall.
e2e_step "the signed-out hall page"
signed_out_page() { python3 "$src/scripts/lib/page_probe.py" page "$inspector" "index.aspx" "登录后" >/dev/null 2>&1; }
poll 20 signed_out_page || fail "after 更换用户 the hall did not go back to the start page"

# grace signs in: no friend, no window of alice's.
e2e_type_login grace demo1020
poll 30 grep -q "user 10020 signed in" "$work/service.log" || fail "grace did not sign in"
main=$(e2e_main_window)
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 122 $((HEIGHT - 24)) click 1  # the friends button
e2e_settled "$main" || true
grab "$shots/switch-user.png"
e2e_client_windows | grep -qx "$chat" && fail "alice's chat window is back for grace"
# Her hall is the signed-in one: the home page with the rooms' links (her
# session's), and the 大厅 button (the header's first, 50 x 50 at (320, 2)
# of the lobby, which starts at (2, 32); at (350, 2) in a lobby wider than
# the site's 1024) opens the hall's page with them too.
hall_shows() { python3 "$src/scripts/lib/page_probe.py" page "$inspector" "$1" "点击房间名进入" "星光大道" >/dev/null 2>&1; }
e2e_step "grace's hall with the rooms' links"
poll 30 hall_shows "lobby.html?sessionid=" || fail "after 更换用户 the hall is not the signed-in one"
e2e_settled "$main" || true
grab "$shots/switch-user-hall.png"
e2e_step "the 大厅 button's page"
hall_button() { hall_shows "hall.html?node=100"; }
eval "$(xdotool getwindowgeometry --shell "$main")"
e2e_click_until "$main" $((WIDTH - 4 > 1024 ? 377 : 347)) 59 hall_button ||
  fail "the 大厅 button's page shows no rooms' links"

# eve is refused: the refusal page names eve, not grace.
e2e_step "更换用户 to eve"
e2e_click_until "$main" $((WIDTH - 20)) 17 prompt_up || fail "the close button opened no exit prompt"
e2e_click_until "$prompt" 74 134 question_up || fail "更换用户 asked nothing"
login_up() { xdotool search --onlyvisible --name "^登录" >/dev/null 2>&1; }
e2e_click_until "$box" 210 133 login_up || fail "是 brought no login dialog back"
e2e_find_login_dialog
e2e_type_login eve demo1005
refusal_up() { xdotool search --onlyvisible --name "^系统提示$" >/dev/null 2>&1; }
poll 30 refusal_up || fail "eve's refusal showed no refusal page"
e2e_step "the refusal page of eve"
names_eve() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "chkuser.aspx?useridx=eve" "eve" >/dev/null 2>&1; }
poll 30 names_eve || fail "the refusal page does not name eve"
python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "useridx=10020" "10020" >/dev/null 2>&1 &&
  fail "the refusal page names grace"
echo "contacts e2e: passed (更换用户 left nothing of alice; eve's refusal names eve)"
