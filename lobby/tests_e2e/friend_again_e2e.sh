#!/usr/bin/env bash
# End to end: a friend request asked again after the pair was undone, with
# two real morvia clients against one local service, each on its own
# virtual display: bob (client a) and alice (client b) both enter room 2001
# from the hall page's link.
#  1. Bob chooses 加为好友 from the user menu on alice's row while alice
#     types in another program of hers (a text window of its own on her
#     display): her client asks her (the question box over her room)
#     without taking the keyboard, "hello world" typed lands in her other
#     program and answers nothing; she comes back by a click on her room's
#     chat pane, which hands the keyboard to the question, and her click on
#     确定 agrees: the service makes the pair, and bob's friends panel shows
#     her (<shots>/friend-ask[-wm].png, alice's first question); a word she
#     types then lands in her chat input, not in the pane.
#  2. Bob goes back to the lobby (his room tab's 返回大厅), opens the friends
#     panel (<shots>/friend-panel[-wm].png, alice his only friend) and
#     chooses 删除好友 from the menu on alice's row; its question
#     ("您确定要删除好友 ...") answered with 确定, the pair is undone.
#  3. Bob goes back to the room by its tab and asks alice again: her client
#     asks her again (<shots>/friend-again[-wm].png), and Space on the
#     question (the focused 确定; the box leaves Enter alone) agrees: the
#     pair is made again, and alice's own friends panel lists bob
#     (<shots>/friend-alice-panel[-wm].png, his row's menu open).
#  4. Carol, dave and bob, signed in by a program beside the clients
#     (service-load), each send alice 300 friend requests at once: carol's
#     as they are, dave each withdrawn and made again, bob (her friend)
#     each after undoing the pair. Her client asks her once about each of
#     them and once about grace's one request sent after them, three
#     questions at a time (<shots>/friend-burst[-wm].png: three questions,
#     not hundreds; the fourth comes as a place frees). Each Escape answers
#     one question (its asker's request is refused) and leaves the others
#     up, also a program's Escape sent straight to a question that does not
#     have the keyboard.
# Each picture holds bob's screen on the left and alice's on the right.
# With "wm" as the fifth argument both displays run openbox.
# Usage: friend_again_e2e.sh <out folder> <shots folder> <source folder> <service-load> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick, python3 or sqlite3.
set -euo pipefail
out=$1
shots=$2
src=$3
load=$4
with_wm=${5:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert python3 sqlite3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "friend-again$suffix-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_two_clients
fail_picture=e2e-friend-again$suffix-failed.png
fail() { e2e_fail "$fail_picture" "$1"; }
started() {
  e2e_start_xvfb
  [ -z "$with_wm" ] || e2e_start_wm
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$work/reach.ledger" \
    MORVIA_WALK_LEDGER="$work/controls.ledger"
}
state_db=$work/state.db

e2e_step "bob's client"
e2e_as a
started
e2e_signs_into_room bob demo1002 10002 "$fail_picture"
e2e_step "alice's client"
e2e_as b
started
e2e_signs_into_room alice demo1001 10001 "$fail_picture"
e2e_as a
e2e_wait_panes "爱丽丝" || fail "bob did not hear of alice"

# Where a visible control of the current client is on the screen, from its
# own snapshot of them: "x y width height" of the first whose fields match.
control_rect() {
  local ledger="$work/controls.ledger"
  python3 "$src/scripts/lib/e2e_control.py" "$ledger" "$@" >/dev/null 2>&1 || return 1
  python3 - "$ledger.snap" "$@" <<'PY'
import re, sys
fields = ("kind", "handle", "id", "cls", "qt", "wclass", "style", "xwin", "x", "y", "w", "h", "cx", "cy", "text", "tip")
wanted = [(a.partition("=")[0], re.compile(a.partition("=")[2])) for a in sys.argv[2:]]
for line in open(sys.argv[1], encoding="utf-8"):
    c = dict(zip(fields, line.rstrip("\n").split("\t")))
    if line.startswith("control\t") and all(p.search(c.get(n, "")) for n, p in wanted):
        print(c["x"], c["y"], c["w"], c["h"])
        sys.exit(0)
sys.exit(1)
PY
}
click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$work/controls.ledger" "$@" 2>/dev/null) || return 1
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
lobby_shown() { python3 "$src/scripts/lib/e2e_control.py" "$work/controls.ledger" cls='RoomListCtrlTree|LobbyList' >/dev/null 2>&1; }
room_shown() { ! lobby_shown; }

# The current client's lobby (the room tab's 返回大厅) with its friends panel
# (the friends button); sets $friends_page to the friends page's place on
# the screen ("x y width height").
friends_page=""
friends_panel() {
  local who=$1
  e2e_step "$who back to the lobby (the room tab's 返回大厅)"
  for _ in 1 2 3; do
    click_control id='^102$' || true
    poll 5 lobby_shown && break
  done
  lobby_shown || fail "the room tab's 返回大厅 did not bring $who's lobby back"
  e2e_step "$who's friends panel"
  friends_page=""
  friends_shown() { friends_page=$(control_rect id='^2025$') && [ -n "$friends_page" ]; }
  for _ in 1 2 3; do
    click_control id='^402$' || true
    poll 5 friends_shown && break
  done
  [ -n "$friends_page" ] || fail "the friends button opened no friends panel for $who"
  e2e_settled "$(e2e_main_window)" || true
}
# Opens the menu of the friends page's first row (30 high), which only a
# listed friend's row has, with 删除好友; sets $from to the reach ledger's
# lines before it.
first_row_menu() {
  local who=$1 px py pw
  read -r px py pw _ <<<"$friends_page"
  from=$(wc -l <"$work/reach.ledger")
  e2e_open_menu $((px + pw / 2)) $((py + 15)) || fail "no menu on the first row of $who's friends panel"
  tail -n +$((from + 1)) "$work/reach.ledger" | grep -q "^menu-shown 32963 " ||
    fail "the first row of $who's friends panel offers no 删除好友: nobody is listed"
}
box=""
# The client's message box (340 x 150).
question_up() { box=$(e2e_notice 2>/dev/null || true); [ -n "$box" ]; }
question_gone() { ! question_up; }
asked() { grep -c "login: user 10002 asks 10001 to be a contact" "$work/service.log" || true; }
paired() { grep -c "login: users 10001 and 10002 are contacts now" "$work/service.log" || true; }
pairs_kept() { sqlite3 "$state_db" "SELECT count(*) FROM contacts WHERE user_id IN (10001, 10002) AND friend_id IN (10001, 10002)"; }
# <answer> made the pair (once more than $before): logged and kept both ways.
pair_made() {
  poll 15 eval '[ "$(paired)" -gt "$before" ]' || fail "$1 made no pair"
  [ "$(pairs_kept)" = 2 ] || fail "after $1 the service keeps $(pairs_kept) of the pair's two entries"
}

# Bob's 加为好友 on alice's row; alice's client asks her. Sets $box to her
# question and keeps both screens as <picture>.
bob_asks_alice() {
  local picture=$1 before
  e2e_as a
  before=$(asked)
  e2e_step "加为好友 on alice's row"
  e2e_choose_on_member_rows "$work/reach.ledger" "$work/controls.ledger" 32880 || fail "no row's menu offered bob 加为好友"
  poll 15 eval '[ "$(asked)" -gt "$before" ]' || fail "加为好友 sent no request"
  e2e_as b
  e2e_step "alice's question"
  poll 15 question_up || fail "alice's client did not ask her about bob's request"
  e2e_wait_painted "$box" "alice's question"
  e2e_two_screens "$picture"
  e2e_as b
}

# ---- 1. bob asks while alice types in another program; she agrees by a click ----
e2e_as b
e2e_start_witness
e2e_to_witness || fail "alice's other program did not take the keyboard"
before=$(paired)
bob_asks_alice "$shots/friend-ask$suffix.png"
e2e_keys_stay_in_witness "$box" "alice's question" || fail "alice's question took the keys she typed elsewhere"
question_up || fail "the keys alice typed in her other program answered her question"
[ "$(paired)" = "$before" ] || fail "the keys alice typed in her other program made the pair"
e2e_end_witness
# She comes back by a click on her room's chat pane: the question takes the
# keyboard, and once it is answered her next words land in the chat input,
# not in the pane the click went to.
e2e_step "alice back by a click on her room's chat pane"
alice_main=$(e2e_main_window)
click_control --window "$alice_main" id='^7306$' qt='QWebEngineView' || fail "alice's room shows no chat pane"
poll 5 e2e_has_keyboard "$box" ||
  fail "the click on the chat pane did not hand the keyboard to alice's question (it is at $(xdotool getwindowfocus))"
e2e_step "确定 on alice's question"
before=$(paired)
e2e_click_until "$box" 212 134 question_gone || fail "确定 did not answer alice's question"
pair_made "alice's agreement"
e2e_step "a word typed after alice's question"
alice_input() { python3 "$src/scripts/lib/e2e_control.py" "$work/controls.ledger" --text --window "$alice_main" cls='RichEdit|FaceTextEdit' qt='QTextEdit' 2>/dev/null; }
xdotool type --delay 40 "pback"
poll 5 eval '[[ "$(alice_input)" == *pback* ]]' ||
  fail "\"pback\" typed after alice's question did not land in her chat input (it reads \"$(alice_input)\")"
xdotool key ctrl+a BackSpace
echo "bob asked alice, she agreed: friends (picture $shots/friend-ask$suffix.png)"

# ---- 2. bob removes alice from his friends panel ----
e2e_as a
friends_panel "bob"
e2e_two_screens "$shots/friend-panel$suffix.png"
e2e_as a
# Alice is his only friend: the friends page's first row.
e2e_step "删除好友 on alice's row of the friends panel"
first_row_menu "bob"
e2e_menu_choose "$work/reach.ledger" "$from" 32963 || fail "删除好友 could not be chosen"
poll 10 question_up || fail "删除好友 asked nothing"
e2e_wait_painted "$box" "bob's question"
removed() { grep -q "login: user 10002 removed contact 10001" "$work/service.log"; }
e2e_click_until "$box" 212 134 question_gone || fail "确定 did not answer bob's question"
poll 15 removed || fail "the service removed no contact"
[ "$(pairs_kept)" = 0 ] || fail "the service still keeps $(pairs_kept) entries of the pair"
echo "bob removed alice from his friends panel"

# ---- 3. bob asks again: alice is asked again ----
e2e_step "bob's room by its tab"
tab=""
tab_known() { tab=$(control_rect cls='AppTabItem') && [ -n "$tab" ]; }
poll 10 tab_known || fail "bob's client shows no room tab"
read -r tx ty tw th <<<"$tab"
for _ in 1 2 3; do
  # Left of the tab's middle: its back and close buttons lie on its right.
  xdotool mousemove $((tx + tw / 4)) $((ty + th / 2)) click 1
  poll 5 room_shown && break
done
room_shown || fail "the room's tab did not bring bob's room back"
e2e_settled "$(e2e_main_window)" || true
bob_asks_alice "$shots/friend-again$suffix.png"
e2e_step "Space on alice's second question"
before=$(paired)
xdotool windowfocus "$box" 2>/dev/null || true
poll 5 e2e_has_keyboard "$box" || true
xdotool key space
poll 10 question_gone || fail "Space did not answer alice's second question"
pair_made "alice's second agreement"
echo "bob asked alice again after removing her: she was asked and agreed (picture $shots/friend-again$suffix.png)"

# Alice's friends panel lists bob again: its first row is a friend's, its
# menu kept open for the picture.
e2e_as b
friends_panel "alice"
first_row_menu "alice"
e2e_two_screens "$shots/friend-alice-panel$suffix.png"
e2e_as b
xdotool key Escape
echo "alice's friends panel lists bob again (picture $shots/friend-alice-panel$suffix.png)"

# ---- 4. floods of requests: one question per asker ----
e2e_as b
# The client's questions up now, one window id a line.
questions() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    if [ "${WIDTH:-0}" = 340 ] && [ "${HEIGHT:-0}" = 150 ]; then echo "$w"; fi
  done
}
question_count() { questions | wc -l; }
asked_by() { grep -c "login: user $1 asks 10001 to be a contact" "$work/service.log" || true; }
refused_by_alice() { grep -c "login: user 10001 removed contact $1" "$work/service.log" || true; }
handled_by_alice() { grep -q "contacts: the friend request of $1 is to be asked" "$work/morvia.log"; }
e2e_step "carol's, dave's and bob's floods of 300 requests each"
question_gone || fail "a question is up before the floods"
bob_asked_before=$(asked_by 10002)
# Carol's requests all at once; dave withdraws each of his and makes it
# again; bob, her friend, undoes the pair and asks again, over and over
# (from a program beside his client).
"$load" --login-port "$login_port" --befriend carol:demo1003:10001 --requests 300 --status "$work/carol.status" &
carol_flood=$!
"$load" --login-port "$login_port" --befriend dave:demo1004:10001 --requests 300 --withdraw \
  --status "$work/dave.status" &
dave_flood=$!
"$load" --login-port "$login_port" --befriend bob:demo1002:10001 --requests 300 --withdraw \
  --status "$work/bob.status" &
bob_flood=$!
wait "$carol_flood" || fail "carol's requests were not all answered: $(cat "$work/carol.status" 2>/dev/null)"
wait "$dave_flood" || fail "dave's requests were not all answered: $(cat "$work/dave.status" 2>/dev/null)"
wait "$bob_flood" || fail "bob's requests were not all answered: $(cat "$work/bob.status" 2>/dev/null)"
# Grace's one request comes after the floods on alice's connection: once
# her client has taken it, every notice of the floods has been handled.
e2e_step "grace's request after the floods"
"$load" --login-port "$login_port" --befriend grace:demo1020:10001 --requests 1 --status "$work/grace.status" ||
  fail "grace's request was not answered"
poll 20 handled_by_alice 10020 || fail "alice's client did not take grace's request"
for who in 10003 10004 10020; do
  [ "$(asked_by "$who")" = 1 ] || fail "the service logged $(asked_by "$who") requests of $who"
done
[ "$(asked_by 10002)" = $((bob_asked_before + 1)) ] || fail "the service asked alice about bob's flood more than once"
for who in 10002 10003 10004 10020; do
  [ "$(grep -c "contacts: the friend request of $who is to be asked" "$work/morvia.log")" -le 3 ] ||
    fail "alice's client took $who's request more than once a question"
done
# Four askers: three questions up at once, the fourth waits for a place.
poll 20 eval '[ "$(question_count)" -ge 3 ]' || fail "alice was asked $(question_count) times, not three at once"
[ "$(question_count)" = 3 ] || fail "alice's client shows $(question_count) questions for four askers, not three"
for w in $(questions); do e2e_wait_painted "$w" "a question of the floods"; done
e2e_two_screens "$shots/friend-burst$suffix.png"
echo "three floods of 300 requests and one request: alice is asked three at a time (picture $shots/friend-burst$suffix.png)"

e2e_as b
# Escape, once a question at a time: each answers its own question and
# leaves the others up. The first is a program's Escape sent straight to
# the oldest question, which does not have the keyboard; then the
# keyboard's, in the question that has it, and a program's sent to it, in
# turn (that one leaves the key held on the server: its repeats answer
# nothing). The waiting question comes up as a place frees; every asker's
# request is refused once (a question under others tells the service its
# answer when those above it are answered).
refusals() { echo $(($(refused_by_alice 10002) + $(refused_by_alice 10003) + $(refused_by_alice 10004) + $(refused_by_alice 10020))); }
escapes=0
while [ "$(question_count)" -gt 0 ]; do
  escapes=$((escapes + 1))
  [ "$escapes" -le 4 ] || fail "four Escapes left $(question_count) questions up"
  before=$(questions)
  focused=$(xdotool getwindowfocus 2>/dev/null || true)
  e2e_step "Escape $escapes with $(question_count) questions up"
  if [ "$escapes" = 1 ]; then
    w=""
    for q in $before; do [ "$q" = "$focused" ] || { w=$q; break; }; done
    [ -n "$w" ] || fail "no question without the keyboard among $(question_count)"
    xdotool key --window "$w" Escape
  else
    w=$focused
    grep -qx "$w" <<<"$before" || w=$(e2e_notice)
    if [ $((escapes % 2)) = 0 ]; then
      xdotool windowfocus "$w" 2>/dev/null || true
      poll 5 e2e_has_keyboard "$w" || true
      xdotool key Escape
    else
      # (The press ends the question and its window: the release sent after
      # it finds no window, and xdotool says so.)
      xdotool key --window "$w" Escape 2>/dev/null || true
    fi
  fi
  gone() { ! grep -qx "$w" <<<"$(questions)"; }
  poll 10 gone || fail "the question Escape $escapes was sent to stayed up"
  # The others stay (a waiting one may come up beside them).
  now=$(questions)
  for q in $before; do
    [ "$q" = "$w" ] || grep -qx "$q" <<<"$now" ||
      fail "Escape $escapes to $w (focus $focused) answered another question too: $(echo $before) before, $(echo $now) now"
  done
  [ "$(refusals)" -le "$escapes" ] || fail "Escape $escapes refused $(refusals) requests in all"
  if [ "$escapes" = 3 ]; then
    # Sent to the question with the keyboard, the press goes through the
    # keyboard and only the release to the question: the server holds the
    # key down and repeats it (after about 0.7 s) where the keyboard is now.
    # A held key's repeats answer no question.
    other_gone() { [ "$(question_count)" -lt "$(echo "$now" | grep -c .)" ]; }
    ! poll 3 other_gone || fail "the repeats of the Escape held after Escape $escapes answered another question"
    xdotool keyup Escape
  fi
  e2e_settled "$(e2e_main_window)" || true
done
[ "$escapes" = 4 ] || fail "$escapes Escapes answered the four questions"
poll 10 eval '[ "$(refusals)" = 4 ]' || fail "four Escapes refused $(refusals) requests"
for who in 10002 10003 10004 10020; do
  [ "$(refused_by_alice "$who")" = 1 ] || fail "alice refused $who's request $(refused_by_alice "$who") times"
done
echo "each Escape answered one question, also one sent straight to a question without the keyboard"
