#!/usr/bin/env bash
# End to end: the QQ sign-in through the real client against the local
# service. First the guest-level visitor signs in and enters room 2001; the
# close button's 更换用户 closes the room and brings the login dialog back
# (the way to the QQ sign-in on which the network choices once turned
# black). The login dialog's QQ button opens the QQ sign-in dialog under
# the login dialog with the service's stand-in authorisation page; a refusal
# on the page gives the service's text in the "登录提示" notice and leaves
# the login dialog usable; Escape in the QQ dialog closes it and leaves the
# login dialog usable too; signing in on the page with a seeded account ends
# in the lobby (the login dialog goes). Keeps <shots>/qqlogin-client.png.
# After the refusal the login dialog's network choices still show as radio
# buttons (<shots>/qqrefused-login.png): a shared skin picture deleted by
# another window draws as a black square. The page says the user came by
# the partner channel, so the client reports the introducer to the host
# its site file names for QQ (/GetIntroducer/), and the service logs it.
# Usage: qq_signin_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
e2e_workdir qq
e2e_visitor_seed
e2e_start_service "$work/seed.json"
# The installation: the program folder hard-linked, its site file naming
# this service's web port where the shipped one names the shipped port
# (sed -i writes a new file: the build's own stays as it is).
appbase=$(mktemp -d "$out/../e2e-qq-XXXXXX")
trap 'e2e_exit_status=$?; rm -rf "$appbase"; e2e_cleanup' EXIT
cp -al "$out/." "$appbase/" 2>/dev/null || cp -a "$out/." "$appbase/"
http=$(sed -n 's/^http=//p' "$work/ports")
sed -i -e "s|^qqloginurl=.*|qqloginurl=127.0.0.1:$http|" -e "s|^rrloginurl=.*|rrloginurl=127.0.0.1:$http|" \
  "$appbase/resources/app.ini"
out=$appbase
e2e_start_xvfb
# The web engine's inspector tells when the sign-in page has loaded and
# what its fields hold.
inspector=$(e2e_free_port)
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
fail() { e2e_fail e2e-qq-failed.png "$1"; }
login_dialog() { xdotool search --onlyvisible --name "^登录" 2>/dev/null | head -1; }
dialog_shown() { xdotool search --onlyvisible --name "^登录" 2>/dev/null | grep -qx "$dialog"; }
qq_dialog() { xdotool search --onlyvisible --name "^QQ登录$" 2>/dev/null | head -1; }
notice() { xdotool search --onlyvisible --name "^登录提示$" 2>/dev/null | head -1; }
has() { [ -n "$("$@")" ]; }

# The room, then another account.
e2e_visitor_enters_room "$shots/e2e-qq-failed.png"
e2e_wait_room_guide_closed
main=$(e2e_main_window)
eval "$(xdotool getwindowgeometry --shell "$main")"
prompt="" box=""
prompt_up() { prompt=$(xdotool search --onlyvisible --name "^关闭提示$" 2>/dev/null | head -1 || true); [ -n "$prompt" ]; }
question_up() { box=$(e2e_notice || true); [ -n "$box" ]; }
e2e_step "the exit prompt from the close button"
e2e_click_until "$main" $((WIDTH - 20)) 17 prompt_up || fail "the close button opened no exit prompt"
e2e_step "更换用户 and its question"
e2e_click_until "$prompt" 74 134 question_up || fail "更换用户 asked nothing"
e2e_click_until "$box" 210 133 has login_dialog || fail "是 brought no login dialog back"

poll 30 has login_dialog || fail "the login dialog did not come up"
dialog=$(login_dialog)
e2e_wait_painted "$dialog" "the login dialog"

# Opens the QQ dialog and waits until its page can take input.
open_qq() {
  for _ in 1 2 3; do
    xdotool windowraise "$dialog" 2>/dev/null || true
    xdotool mousemove --window "$dialog" 45 282 click 1
    poll 10 has qq_dialog && break
  done
  has qq_dialog || fail "the QQ button opened no QQ sign-in dialog"
  qq=$(qq_dialog)
  # The page has loaded in the web engine, then painted and holds still.
  e2e_step "the QQ sign-in page loaded"
  poll 20 python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "signin.html" \
    "document.readyState === 'complete' && !!document.getElementById('allow')" >/dev/null 2>&1 ||
    fail "the QQ sign-in page did not load"
  e2e_wait_painted "$qq" "the QQ sign-in page"
  e2e_settled "$qq" || true
}
# Fills the page's account and password (page coordinates; an empty value is
# left alone) and presses a button.
fill_and_press() {
  [ -z "$1" ] || e2e_type_into_page signin.html "$qq" 170 101 account "$1" || fail "the account did not show in the page"
  [ -z "$2" ] || e2e_type_into_page signin.html "$qq" 170 130 password "$2" || fail "the password did not show in the page"
  xdotool mousemove --window "$qq" "$3" 169 click 1
}

# A refusal on the page: the notice with the page's text.
open_qq
import -display "$display" -window root "$shots/qqlogin-client.png"
fill_and_press "" "" 166
poll 15 has notice || fail "a refused QQ sign-in showed no notice"
has qq_dialog && fail "the QQ dialog stayed after its result"
box=$(notice)
import -display "$display" -window root "$shots/qqrefused.png"
no_notice() { ! has notice; }
e2e_step "the notice closed by its 确定"
for _ in 1 2 3; do
  xdotool mousemove --window "$box" 296 134 click 1
  poll 3 no_notice && break
done
no_notice || fail "the notice did not close"
# The network choices (22 x 22 pictures at y 230 of the dialog, x 75, 135,
# 195 and 255): the corner of an unchosen one is the picture's key colour,
# so the dialog shows through there; a deleted picture is a black square.
grab_dialog() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  timeout 10 import -display "$display" -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1" 2>/dev/null
}
e2e_step "the network choices after the refusal"
grab_dialog "$shots/qqrefused-login.png" || fail "no picture of the login dialog"
for x in 135 195 255; do
  corner=$(convert "$shots/qqrefused-login.png" -format "%[pixel:p{$((x + 1)),231}]" info: 2>/dev/null || echo none)
  case "$corner" in
    "srgb(0,0,0)" | black | none) fail "the network choice at x $x draws as a black square ($corner)" ;;
  esac
done

# Escape in the QQ dialog closes it as its close button does: the login
# dialog's controls come back, so its QQ button opens the dialog again below.
e2e_step "the QQ dialog closed by Escape"
open_qq
poll 10 e2e_has_keyboard "$qq" || fail "the QQ dialog did not take the keyboard"
xdotool key Escape
qq_gone() { ! has qq_dialog; }
poll 10 qq_gone || fail "Escape did not close the QQ dialog"

# A sign-in on the page: the lobby.
open_qq
fill_and_press "alice" "demo1001" 78
gone() { ! dialog_shown; }
poll 30 gone || fail "the QQ sign-in did not reach the lobby"
poll 10 grep -q "user 10001" "$work/service.log" || fail "the service saw no sign-in of user 10001"
e2e_step "the introducer report"
poll 15 grep -q "introducer: user 10001 came by channel" "$work/service.log" ||
  fail "the client reported no introducer to the service"
echo "QQ sign-in: refusal shown, network choices drawn, sign-in reached the lobby, introducer reported"
