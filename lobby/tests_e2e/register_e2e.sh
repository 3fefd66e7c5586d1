#!/usr/bin/env bash
# End to end: the registration page of the login dialog in the real client
# against the local service. "用户注册" opens the page in the client's own
# dialog, with the keyboard in the page's first box (a name typed at once
# lands there: register-first-box.png); a new name and password typed into
# the page's form make a new
# account in the service, the page reports it, the dialog hides and the
# login dialog signs in with it (the lobby comes up). The new member is no
# visitor: the lobby's 充值 opens the recharge page, and in a room the
# gift panel's 积分兑换 the room's pay page, neither the registration form
# (pages go to the desktop's browser, here a script that notes them;
# <shots>/register-recharge.png).
# With a fourth argument (wm) the display has a window manager (openbox).
# Usage: register_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick's import or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import python3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "reg$suffix"
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm
# The web engine's inspector tells what the page's fields hold.
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
printf '#!/bin/sh\necho "$1" >>"%s/browser.txt"\n' "$work" >"$work/browser"
chmod +x "$work/browser"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger" \
  BROWSER="$work/browser"
fail() { e2e_fail e2e-register-failed.png "$1"; }
has() { e2e_shown "$1"; }
poll 30 has "^登录" || fail "the login dialog did not come up"
dialog=$(xdotool search --onlyvisible --name "^登录" | head -1)
e2e_wait_painted "$dialog" "the login dialog"
e2e_open_registration || fail "用户注册 opened no registration page"
e2e_settled "$reg" || true  # the page loads in the web engine
# The form: account at (540, 284) and password at (540, 313) of the page
# shown 3, 32 into the dialog; its button under them. The dialog shown
# takes the keys in the page's first box: the account typed at once, no
# click, lands there (register-first-box.png).
page_says() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" register.html "$1" >/dev/null 2>&1; }
page_focus() {
  python3 "$src/scripts/lib/page_probe.py" eval "$inspector" register.html \
    "(document.activeElement ? document.activeElement.tagName + '#' + document.activeElement.id : 'nothing') + (document.hasFocus() ? '' : ', the page without focus')" 2>/dev/null || true
}
e2e_step "the page's first box with the keyboard"
first_box_keyed() { page_says "document.readyState === 'complete' && document.hasFocus() && document.activeElement && document.activeElement.id === 'name'"; }
poll 20 first_box_keyed || fail "the registration page came without the keyboard in its first box (its focus is on $(page_focus))"
e2e_step "the account typed at once"
xdotool type --delay 30 "newcomer"
name_typed() { page_says "document.getElementById('name').value === 'newcomer'"; }
poll 5 name_typed || fail "newcomer typed at once did not land in the page's account box (its focus is on $(page_focus))"
import -display "$display" -window root "$shots/register-first-box$suffix.png" || true
e2e_type_into_page register.html "$reg" 190 124 pwd "fresh2026" || fail "the page's password field does not hold the password"
xdotool mousemove --window "$reg" 70 161 click 1
reg_hidden() { ! reg_shown; }
poll 10 reg_hidden || fail "the registration page did not report"
dialog_gone() { ! xdotool search --onlyvisible --name "^登录" 2>/dev/null | grep -qx "$dialog"; }
poll 30 dialog_gone || fail "the registered account did not sign in"
created() { grep -q 'register: account [0-9]* "newcomer" created' "$work/service.log"; }
poll 10 created || fail "the service created no account"
id=$(sed -n 's/.*register: account \([0-9]*\) "newcomer" created.*/\1/p' "$work/service.log" | head -1)
poll 10 grep -q "user $id" "$work/service.log" || fail "the service saw no sign-in of the new user $id"
echo "registration: the new account $id signed in"

click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" "$@") || fail "no control $* in the client"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
# The page the last click opened in the "browser": <what> <pattern>.
opened_page() { [ -s "$work/browser.txt" ] && [ "$(wc -l <"$work/browser.txt")" -gt "$pages" ]; }
page_is() {
  local what=$1 pattern=$2 last
  poll 15 opened_page || fail "$what opened no page"
  last=$(tail -1 "$work/browser.txt")
  case "$last" in
    *register*) fail "$what opened the registration form for a registered member: ${last%%\?*}" ;;
  esac
  echo "$last" | grep -q "$pattern" || fail "$what opened ${last%%\?*}, not the $pattern page"
  pages=$(wc -l <"$work/browser.txt")
  echo "$what: ${last%%\?*}"
}
pages=0
e2e_step "the lobby's 充值"
poll 20 e2e_painted "$(e2e_main_window)" || true
click_control tip='^充值$'
page_is "the lobby's 充值" recharge.html
import -display "$display" -window root "$shots/register-recharge$suffix.png"
e2e_step "the room's 积分兑换"
e2e_enter_room_from_hall "$inspector" 2001 "$id" newcomer || fail "newcomer did not enter room 2001"
click_control text='^积分兑换$'
page_is "the room's 积分兑换" roompay.html
echo "registration: the new member $id reaches the recharge and the room's pay pages, not the registration form"
