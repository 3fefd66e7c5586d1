#!/usr/bin/env bash
# End to end: 自动登录 outlives a client that ends without writing its
# settings. alice ticks the login dialog's 自动登录 box and signs in; the
# client is then killed (no clean exit). Started again, it signs alice in
# by itself: no key is typed into the login dialog, and the main frame comes
# up with her id in its title (<shots>/autologin-again.png).
# With a fourth argument (wm) the display has a window manager (openbox).
# Usage: autologin_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "autologin$suffix"
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm
e2e_start_client
fail() { e2e_fail "e2e-autologin-failed$suffix.png" "$1"; }
signed_in() { grep -c "login: user 10001 .*signed in" "$work/service.log" 2>/dev/null || true; }
main=""
main_titled() {
  main=$(xdotool search --onlyvisible --pid "$client" --name " - 10001$" 2>/dev/null | head -1 || true)
  [ -n "$main" ]
}

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
# The 自动登录 box of the dialog (192, 206 to 262, 221): ticked once its
# picture has changed.
# The pointer goes there first: the box's hover picture is not the tick.
xdotool mousemove --window "$dialog" 199 213
e2e_settled "$dialog" 192 206 16 15 || true
e2e_until_changed 5 "$dialog" 192 206 16 15 "the 自动登录 box ticked" xdotool click 1 ||
  fail "the 自动登录 box did not change"
e2e_type_login alice demo1001
e2e_step "the main frame of alice"
poll 30 main_titled || fail "no main frame after alice's sign-in"
before=$(signed_in)

e2e_step "the client killed"
kill -KILL "$client"
wait "$client" 2>/dev/null || true
config="$work/home/Documents/morvia/local/config.dat"
grep -q "^autologin=1" "$config" 2>/dev/null || fail "config.dat does not keep 自动登录: $(cat "$config" 2>/dev/null)"

e2e_start_client
e2e_step "alice signed in again by herself"
poll 30 eval '[ "$(signed_in)" -gt "$before" ]' || fail "the client started again did not sign alice in"
poll 30 main_titled || fail "no main frame of alice after the automatic sign-in"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/autologin-again$suffix.png"
echo "自动登录: the killed client, started again, signed alice in by itself (picture $shots/autologin-again$suffix.png)"
