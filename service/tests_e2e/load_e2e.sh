#!/usr/bin/env bash
# End to end: the real client beside a service under load (service-load
# holds it, from networks other than the client's), from the shipped seed
# and settings as scripts/run uses them.
#
# signin-room: a thousand guests (four to a network) sign in, enter room 2001
#   and heartbeat, and those the guests' share turns away ("系统繁忙") come
#   again and again. Meanwhile alice signs in through the login dialog, opens
#   room 2001 from the lobby's tree by a double click, the room's panes show
#   its login tip and her line typed into the chat box reaches them. Keeps
#   <shots>/load-signin-room.png (the room with her line).
# held-posts: a thousand POST heads to the rating page (roomweb/vote.html),
#   25 from each of 40 networks, each announcing 256 bytes of body and
#   sending none, opened again as soon as the service ends them; a page of
#   the web port is asked every second from another network. Meanwhile alice
#   signs in, enters room 2001 and speaks as in signin-room, and the pages
#   keep being answered. Keeps <shots>/load-held-posts.png (the room with her
#   line, the hall's page beside it).
# signin-guessed: alice has signed in from the client's address before; then
#   a guesser tries wrong passwords for her from 200 networks, again and
#   again. Meanwhile she signs in through the login dialog at once (the
#   guesser is answered "系统繁忙" after a few tries), enters room 2001 and
#   speaks. Keeps <shots>/load-signin-guessed.png. By hand,
#   LOAD_GUESS_FROM=127.0.0.1 guesses from her own address instead (the
#   client is a machine new to her there), LOAD_GUESS_NAME=bob bob's password.
# signin-filled: alice has signed in from the client's address before; then
#   wrong passwords for the eight members of the seed from 2,500 networks
#   naming five machines each fill the sign-in guard's tables (100,000
#   sources), and one guesser from one address and machine (sixteen
#   connections) tries her password as fast as the service answers, the right one at his 3,000th
#   try, and goes on. He never signs in; meanwhile she signs in through the
#   login dialog, enters room 2001 and speaks. Keeps
#   <shots>/load-signin-filled.png.
# signin-crowded: carol signs in a thousand times from 48 networks, each
#   session the service ends coming again: past her account's cap each
#   sign-in ends her oldest session. Meanwhile alice signs in, enters room
#   2001 and speaks. Keeps <shots>/load-signin-crowded.png.
# signin-accounts: 260 accounts are registered through the registration
#   page from 13 networks, then each signs in four times from 42 networks
#   and holds what it gets. Meanwhile alice signs in, enters room 2001 and
#   speaks. Keeps <shots>/load-signin-accounts.png.
# signin-new-accounts: 400 accounts are registered through the registration
#   page, then each signs in four times from 1,200 networks of six wide
#   networks and holds what it gets, beside 62 guests from a seventh: the
#   new accounts leave the places of members of standing, of guests and of
#   the web pages. Meanwhile alice signs in, enters room 2001 and speaks,
#   and the hall page has loaded; with LOAD_AS=guest the 游客 button signs a
#   guest in instead, whose hall page loads. Keeps
#   <shots>/load-signin-new-accounts.png (-guest for the guest).
# register: two anonymous uploads of the room picture page (4 MiB each) and
#   two to the pages that need no session (the registration and the crash
#   report pages, the most each takes) are held one byte short of their
#   length from another network. Meanwhile a new user registers through
#   用户注册's page of the login dialog and signs in with the new account,
#   then the client crashes and its crash reporter sends the report, which
#   the service stores. Keeps <shots>/load-register.png (the filled form) and
#   <shots>/load-crashreport.png (the reporter's window).
#
# Each step's time is printed (the sign-in from Enter to the hidden dialog,
# the room from the double click to the service's entry), with what the
# load held at that moment (its status lines). LOAD_GUESTS (default 1000)
# sets the number of guests, 0 for a run without load to compare with, and
# LOAD_PER_NETWORK (default 4) how many share a network. LOAD_WM=1 runs a
# window manager (openbox) on the display; the pictures then end in "-wm".
# Usage: load_e2e.sh <signin-room|held-posts|signin-guessed|signin-filled|signin-crowded|signin-accounts|signin-new-accounts|register> <out folder> <shots folder> <source folder> <service-load>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
mode=$1
out=$2
shots=$3
src=$4
load=$5
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir "load-$mode"
e2e_start_service "$src/service/data/seed.json"
http_port=$(sed -n 's/^http=//p' "$work/ports")
now_ms() { date +%s%3N; }
# Milliseconds from one time of day (HH:MM:SS.mmm) to another.
ms_between() {
  python3 -c 'import sys
def ms(t):
    h, m, s = t.split(":")
    return round((int(h) * 3600 + int(m) * 60 + float(s)) * 1000)
print(ms(sys.argv[2]) - ms(sys.argv[1]))' "$1" "$2" 2>/dev/null || echo "?"
}
load_value() { sed -n "s/^$1=//p" "$work/load.status" 2>/dev/null; }
load_settled() { [ "$(load_value settled)" = 1 ]; }
load_figures() {
  echo "the load: $(tr '\n' ' ' <"$work/load.status" 2>/dev/null)"
}

fail() { e2e_fail "e2e-load-$mode-failed.png" "$1"; }

case "$mode" in
signin-room)
  guests=${LOAD_GUESTS:-1000}
  "$load" --login-port "$login_port" --guests "$guests" --per-network "${LOAD_PER_NETWORK:-4}" --rooms 2001 \
    --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "the load's $guests guests each answered once"
  poll 60 load_settled || fail "the load did not settle: $(load_figures)"
  if [ "$guests" -gt 0 ]; then
    # The guests' share is taken: some sign in, the others are turned away.
    # Every guest has had its sign-in answered once the load settles; the
    # room entries of those signed in come after. A room entry holds a
    # place of the same share: where the sign-ins came first and took it
    # whole (a slow machine), the entries are refused for it, and that is
    # the load reaching the room server too.
    guests_at_room() {
      [ "$(load_value in_room)" -gt 0 ] || grep -qE "room server [0-9]+: (entry of guest [0-9]+ refused|guest entries refused)" "$work/service.log"
    }
    poll 30 guests_at_room || fail "no guest of the load reached a room: $(load_figures)"
    guests_entered=0
    [ "$(load_value in_room)" -gt 0 ] && guests_entered=1
    [ "$(load_value refusals_busy)" -gt 0 ] || fail "the guests' share turned no guest away: $(load_figures)"
  fi
  load_figures
  beside="$guests guests"
  ;;
held-posts)
  guests=0
  "$load" --http-port "$http_port" --hold-posts "/roomweb/vote.html?kfidx=10031&GUID={0A1B2C3D4E5F60718293A4B5C6D7E8F9}:1000" \
    --posts-per-network 25 --probe-page /index.html --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "the load's thousand idle POSTs each sent"
  poll 60 load_settled || fail "the load did not settle: $(load_figures)"
  # Heads without a member's session are answered from the head alone.
  answered() { load_value post_answers | grep -q "请先登录后再评价"; }
  poll 30 answered || fail "no idle POST was answered from its head: $(load_figures)"
  load_figures
  beside="a thousand idle POSTs"
  ;;
signin-guessed)
  guests=0
  # Her earlier sign-in from the client's address (127.0.0.1).
  "$load" --login-port "$login_port" --member alice:demo1001 --sessions 1 --member-from 127.0.0.1 --seconds 2 \
    --status "$work/before.status" >/dev/null 2>&1
  grep -q "member_sign_ins=1" "$work/before.status" || fail "alice's earlier sign-in failed"
  # By hand: LOAD_GUESS_FROM=127.0.0.1 guesses from her own (shared)
  # address instead, 4 connections naming 8 machines each, LOAD_GUESS_NAME
  # another account's password there.
  where=(--guess-networks 200)
  [ -z "${LOAD_GUESS_FROM:-}" ] || where=(--guess-networks 4 --guess-from "$LOAD_GUESS_FROM" --guess-machines 8)
  "$load" --login-port "$login_port" --guess "${LOAD_GUESS_NAME:-alice}" "${where[@]}" --guess-interval-ms 5 \
    --seconds 600 --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "the guesser slowed"
  slowed() { [ "$(load_value guesses_busy)" -gt 1000 ] 2>/dev/null; }
  poll 60 slowed || fail "the guesser was not slowed: $(load_figures)"
  load_figures
  beside="a guesser of ${LOAD_GUESS_NAME:-alice}'s password from ${LOAD_GUESS_FROM:-200 networks}"
  ;;
signin-filled)
  guests=0
  "$load" --login-port "$login_port" --member alice:demo1001 --sessions 1 --member-from 127.0.0.1 --seconds 2 \
    --status "$work/before.status" >/dev/null 2>&1
  grep -q "member_sign_ins=1" "$work/before.status" || fail "alice's earlier sign-in failed"
  "$load" --login-port "$login_port" --fill-guard alice,bob,carol,dave,frank,grace,henry,helen:2500:5 \
    --seconds 600 --status "$work/fill.status" >"$work/fill.log" 2>&1 &
  filler=$!
  pids+=($filler)
  e2e_step "the guard's tables filled (100,000 wrong passwords)"
  filled() { grep -q "^filled=1" "$work/fill.status" 2>/dev/null; }
  poll 150 filled || fail "the fill did not end: $(tr '\n' ' ' <"$work/fill.status")"
  kill "$filler" 2>/dev/null || true
  echo "the fill: $(tr '\n' ' ' <"$work/fill.status")"
  # One source: sixteen connections from one address naming one machine.
  "$load" --login-port "$login_port" --guess alice --guess-networks 16 --guess-from 127.99.0.7 --guess-machines 1 \
    --guess-interval-ms 1 --guess-canary demo1001:3000 --seconds 600 --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "the guesser's 3,000th try (the right password)"
  past() { [ "$(load_value guesses)" -ge 3000 ] 2>/dev/null; }
  poll 60 past || fail "the guesser did not make 3,000 tries: $(load_figures)"
  [ "$(load_value guesses_signed_in)" = 0 ] || fail "the guesser signed in: $(load_figures)"
  load_figures
  beside="a guesser of her password after 100,000 wrong passwords filled the guard's tables"
  ;;
signin-crowded)
  guests=0
  "$load" --login-port "$login_port" --member carol:demo1003 --sessions 1000 --member-networks 48 --seconds 600 \
    --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "carol's thousand sign-ins"
  crowded() {
    local signed refused
    signed=$(load_value member_sign_ins) refused=$(load_value member_refused)
    [ $((${signed:-0} + ${refused:-0})) -ge 1000 ]
  }
  poll 60 crowded || fail "carol's thousand sign-ins were not all answered: $(load_figures)"
  grep -q "signed in elsewhere" "$work/service.log" || fail "carol's sign-ins past her cap ended none of her sessions: $(load_figures)"
  load_figures
  beside="carol signing in a thousand times"
  ;;
signin-accounts)
  guests=0
  "$load" --login-port "$login_port" --http-port "$http_port" --accounts cheap:secret1:260 --account-networks 42 \
    --seconds 600 --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "260 accounts registered, each signed in four times"
  accounts_answered() {
    local signed refused
    signed=$(load_value member_sign_ins) refused=$(load_value member_refused)
    [ $((${signed:-0} + ${refused:-0})) -ge 1040 ]
  }
  poll 120 accounts_answered || fail "the accounts' sign-ins were not all answered: $(load_figures)"
  [ "$(load_value accounts_registered)" = 260 ] || fail "the accounts were not all registered: $(load_figures)"
  # New accounts: they hold what members of standing and guests leave.
  [ "$(load_value member_signed_in)" -gt 300 ] || fail "the accounts hold few places: $(load_figures)"
  load_figures
  beside="260 accounts holding their sessions from 42 networks"
  ;;
signin-new-accounts)
  guests=62
  "$load" --login-port "$login_port" --http-port "$http_port" --accounts young:secret1:400 --account-networks 1200 \
    --account-wide 6 --guests 62 --per-network 1 --seconds 900 --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "400 new accounts registered, each signed in four times, and 62 guests"
  accounts_answered() {
    local signed refused
    signed=$(load_value member_sign_ins) refused=$(load_value member_refused)
    [ $((${signed:-0} + ${refused:-0})) -ge 1600 ] && load_settled
  }
  poll 180 accounts_answered || fail "the accounts' sign-ins were not all answered: $(load_figures)"
  [ "$(load_value accounts_registered)" = 400 ] || fail "the accounts were not all registered: $(load_figures)"
  [ "$(load_value member_signed_in)" -gt 300 ] || fail "the new accounts hold few places: $(load_figures)"
  grep -q "kept for members of standing" "$work/service.log" || fail "the new accounts met no bound: $(load_figures)"
  load_figures
  beside="400 new accounts holding their sessions from six wide networks and 62 guests"
  ;;
register)
  "$load" --http-port "$http_port" \
    --hold-upload "/service/uploadRoomPic.php?rid=2001:4194304" \
    --hold-upload "/service/uploadRoomPic.php?rid=2001:4194304" \
    --hold-upload "/register/create.aspx:65536" --hold-upload "/dumpreport.aspx:65536" \
    --status "$work/load.status" >"$work/load.log" 2>&1 &
  pids+=($!)
  e2e_step "the held uploads"
  # The two pages that need no session take theirs and wait for the last byte.
  held() { [ "$(load_value uploads_held)" -ge 2 ]; }
  poll 30 held || fail "the uploads are not held: $(load_figures)"
  load_figures
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac

e2e_start_xvfb
wm=""
if [ "${LOAD_WM:-0}" = 1 ]; then
  e2e_start_wm || fail "the window manager did not start"
  wm=-wm
fi
mkdir -p "$work/tmp"
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" TMPDIR="$work/tmp" MORVIA_WALK_LEDGER="$ledger"
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"

# The hall page (the lobby's page of the web port) has loaded in the client.
hall_loaded() {
  python3 "$src/scripts/lib/page_probe.py" eval "$inspector" lobby.html \
    "document.readyState === 'complete' && document.links.length > 0" >/dev/null 2>&1
}

if [ "${LOAD_AS:-}" = guest ]; then
  # The 游客 button of the login dialog (its place in the dialog).
  e2e_wait_painted "$dialog" "the login dialog"
  import -display "$display" -window root "$shots/load-$mode-guest-login$wm.png"
  xdotool mousemove --window "$dialog" 254 283 click 1
  e2e_step "the guest's sign-in (the login dialog hidden)"
  guest_in() { grep -q "login: user [0-9]* (guest) signed in from 127.0.0.1:" "$work/service.log"; }
  poll 30 guest_in || fail "the service did not sign the guest in: $(load_figures)"
  signed_in() { [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; }
  poll 30 signed_in || fail "the login dialog stayed after the guest's sign-in"
  e2e_step "the hall page"
  poll 60 hall_loaded || fail "the hall page did not load beside $beside"
  load_figures
  e2e_settled "$(e2e_main_window)" || true
  import -display "$display" -window root "$shots/load-$mode-guest$wm.png"
  kill -0 "$client" 2>/dev/null || fail "the client ended"
  echo "a guest signed in with 游客 and the hall page loaded beside $beside; picture in $shots/load-$mode-guest$wm.png"
  exit 0
fi

if [ "$mode" != register ]; then
  e2e_wait_painted "$dialog" "the login dialog"
  [ "$mode" = signin-room ] || import -display "$display" -window root "$shots/load-$mode-login.png"
  e2e_type_login alice demo1001
  e2e_step "alice's sign-in (the login dialog hidden)"
  signed_in() { [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; }
  poll 30 signed_in || fail "no sign-in under load within $((30 * e2e_slow)) s: $(load_figures)"
  hidden=$(date +%H:%M:%S.%3N)
  # From the lobby's start of the sign-in (its log line, on the same clock)
  # to the dialog seen hidden.
  asked_at=$(sed -n 's/^\([0-9:.]*\) .*lobby: signing in as "alice".*/\1/p' "$work"/home/Documents/morvia/LOG/lobby*.log | tail -1)
  signed_at=$(sed -n 's/^\([0-9:.]*\) .*login: user 10001 signed in.*/\1/p' "$work/service.log" | tail -1)
  echo "alice's sign-in: asked at $asked_at, signed in by the service at $signed_at, the dialog hidden by $hidden" \
    "($(ms_between "$asked_at" "$hidden") ms from the lobby's start of it)"
  grep -q "login: user 10001 signed in" "$work/service.log" || fail "the service did not sign alice in"
  load_figures

  main=""
  main_up() { main=$(e2e_main_window); [ -n "$main" ] && e2e_painted "$main"; }
  e2e_step "the main frame after the sign-in"
  poll 20 main_up || fail "no main frame after the sign-in"
  if [ "$mode" = signin-new-accounts ]; then
    e2e_step "the hall page"
    poll 60 hall_loaded || fail "the hall page did not load beside $beside"
    import -display "$display" -window root "$shots/load-$mode-hall$wm.png"
  fi
  # 热门推荐 (row 1) opened, its first room (2001) selected, then a double click on its row.
  asked() { grep -q "login: user 10001 asks for room 2001" "$work/service.log"; }
  started=""
  for _ in 1 2 3 4; do
    e2e_tree_first_room "$main" 222 255 || continue
    e2e_step "room 2001 asked for after a double click on its row"
    started=$(now_ms)
    xdotool mousemove --window "$main" 80 255 click --repeat 2 --delay 60 1
    poll 5 asked && break
  done
  asked || fail "a double click on room 2001's row asked for no room"
  e2e_step "alice's entry into room 2001"
  poll 30 grep -q "user 10001 entered room 2001" "$work/service.log" || fail "alice did not enter room 2001 under load"
  echo "room 2001 took $(($(now_ms) - started)) ms from the double click to the service's entry, beside $beside"
  e2e_wait_panes "登录房间成功" || fail "the room's panes never showed the login's tip"
  # One word: the panes show a space as a no-break space.
  line="underload$(date +%H%M%S)"
  e2e_step "alice's line in the chat box"
  # The chat input, wherever the frame is and however large (the client
  # tells where its controls are).
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='RichEdit|FaceTextEdit' qt='QTextEdit') ||
    fail "no chat input in the client"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  xdotool type --delay 30 "$line"
  started=$(now_ms)
  xdotool key Return
  e2e_step "alice's line in the panes"
  e2e_wait_panes "$line" || fail "alice's line did not reach the room's panes"
  echo "her line showed in the panes $(($(now_ms) - started)) ms after Enter"
  load_figures
  [ "${guests_entered:-0}" = 0 ] || [ "$(load_value in_room)" -gt 0 ] || fail "the load's guests left the room meanwhile"
  if [ "$mode" = held-posts ]; then
    # The pages were answered all along, and the POSTs still come.
    [ "$(load_value pages_answered)" -gt 0 ] || fail "no page of the web port was answered: $(load_figures)"
    [ "$(load_value pages_failed)" -le 2 ] || fail "pages of the web port went unanswered: $(load_figures)"
    [ "$(load_value posts_held)" -gt 0 ] || fail "the idle POSTs were no longer held: $(load_figures)"
  fi
  if [ "$mode" = signin-guessed ] || [ "$mode" = signin-filled ]; then
    [ "$(load_value guesses_signed_in)" = 0 ] || fail "a guess signed in: $(load_figures)"
    grep -q "too many failed tries" "$work/service.log" || fail "the service did not slow the guesser"
  fi
  if [ "$mode" = signin-crowded ]; then
    [ "$(load_value member_signed_in)" -le 4 ] || fail "carol holds more than her sessions: $(load_figures)"
  fi
  e2e_settled "$(e2e_main_window)" || true
  import -display "$display" -window root "$shots/load-$mode$wm.png"
  kill -0 "$client" 2>/dev/null || fail "the client ended"
  echo "alice signed in, entered room 2001 and spoke beside $beside; picture in $shots/load-$mode$wm.png"
  exit 0
fi

# register: 用户注册 opens the registration page in the client's own dialog.
e2e_wait_painted "$dialog" "the login dialog"
e2e_open_registration || fail "用户注册 opened no registration page"
e2e_settled "$reg" || true
name="loadnew$(date +%H%M%S)"
e2e_type_into_page register.html "$reg" 190 95 name "$name" || fail "the page's account field does not hold $name"
e2e_type_into_page register.html "$reg" 190 124 pwd "fresh2026" || fail "the page's password field does not hold the password"
import -display "$display" -window root "$shots/load-register.png"
load_figures
started=$(now_ms)
xdotool mousemove --window "$reg" 70 161 click 1
created() { grep -q "register: account [0-9]* \"$name\" created" "$work/service.log"; }
e2e_step "the new account made by the service"
poll 15 created || fail "the service made no account while the uploads were held: $(load_figures)"
echo "the registration took $(($(now_ms) - started)) ms from the click to the service's new account"
id=$(sed -n "s/.*register: account \([0-9]*\) \"$name\" created.*/\1/p" "$work/service.log" | head -1)
e2e_step "the new account's sign-in"
dialog_gone() { ! xdotool search --onlyvisible --name "^登录" 2>/dev/null | grep -qx "$dialog"; }
poll 30 dialog_gone || fail "the registered account did not sign in"
poll 15 grep -q "login: user $id signed in" "$work/service.log" || fail "the service did not sign the new user $id in"
load_figures

# The client crashes; its reporter comes up and sends the report.
kill -SEGV "$client"
wait "$client" || true
e2e_crash_reporter_shown "$shots/load-crashreport.png" || fail "the crash reporter did not come up"
e2e_crash_reporter_send || fail "the crash reporter did not take the keyboard"
started=$(now_ms)
e2e_step "the report stored by the service"
stored() { ls "$work"/crashreports/report-*.txt >/dev/null 2>&1; }
poll 15 stored || fail "the service stored no report while the uploads were held: $(load_figures)"
echo "the crash report was stored $(($(now_ms) - started)) ms after 发送报告"
grep -q "useridx=$id" "$work"/crashreports/report-*.txt || fail "the stored report does not name the new user $id"
load_figures
# A held upload is dropped once its body has not come whole within the
# service's time-out, and held again a second later.
poll 10 held || fail "the uploads were no longer held at the end: $(load_figures)"
echo "registered $name ($id) and sent the crash report beside the held uploads; pictures in" \
  "$shots/load-register.png and $shots/load-crashreport.png"
