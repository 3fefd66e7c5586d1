#!/usr/bin/env bash
# End to end: the QQ sign-in through the real client against the local
# service. The login dialog's QQ button opens the QQ sign-in dialog under
# the login dialog with the service's stand-in authorisation page; a refusal
# on the page gives the service's text in the "登录提示" notice and leaves
# the login dialog usable; signing in on the page with a seeded account ends
# in the lobby (the login dialog goes). Keeps <shots>/qqlogin-client.png.
# Usage: qq_signin_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import
e2e_workdir qq
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
e2e_start_client
fail() { e2e_fail e2e-qq-failed.png "$1"; }
login_dialog() { xdotool search --onlyvisible --name "^登录" 2>/dev/null | head -1; }
dialog_shown() { xdotool search --onlyvisible --name "^登录" 2>/dev/null | grep -qx "$dialog"; }
qq_dialog() { xdotool search --onlyvisible --name "^QQ登录$" 2>/dev/null | head -1; }
notice() { xdotool search --onlyvisible --name "^登录提示$" 2>/dev/null | head -1; }
has() { [ -n "$("$@")" ]; }

poll 30 has login_dialog || fail "the login dialog did not come up"
dialog=$(login_dialog)
sleep 1.5  # the dialog takes its first input only once it has painted

# Opens the QQ dialog and waits until its page can take input.
open_qq() {
  for _ in 1 2 3; do
    xdotool windowraise "$dialog" 2>/dev/null || true
    xdotool mousemove --window "$dialog" 45 282 click 1
    poll 10 has qq_dialog && break
  done
  has qq_dialog || fail "the QQ button opened no QQ sign-in dialog"
  qq=$(qq_dialog)
  sleep 4  # the page loads in the web engine
}
# Fills the page's account and password (page coordinates) and presses a button.
fill_and_press() {
  xdotool mousemove --window "$qq" 170 101 click 1
  sleep 0.3
  xdotool type --delay 30 "$1"
  xdotool mousemove --window "$qq" 170 130 click 1
  sleep 0.3
  xdotool type --delay 30 "$2"
  sleep 0.3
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
for _ in 1 2 3; do
  xdotool mousemove --window "$box" 296 134 sleep 0.2 click 1
  poll 3 no_notice && break
done
no_notice || fail "the notice did not close"

# A sign-in on the page: the lobby.
open_qq
fill_and_press "alice" "demo1001" 78
gone() { ! dialog_shown; }
poll 30 gone || fail "the QQ sign-in did not reach the lobby"
poll 10 grep -q "user 10001" "$work/service.log" || fail "the service saw no sign-in of user 10001"
echo "QQ sign-in: refusal shown, sign-in reached the lobby"
