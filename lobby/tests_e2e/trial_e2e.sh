#!/usr/bin/env bash
# End to end: a trial account fetched from the site. With the login dialog
# up, the site helper shipped beside the client ("sitehelper trial", another
# program) asks the running lobby for the account fetch; the lobby fetches
# the seed's "loginurl" page, where the local service makes a fresh trial
# account, and signs in with it: the login dialog goes and the main frame
# carries the new account's id (build/shots/trial-signin.png).
# Usage: trial_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import
e2e_workdir trial
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
e2e_start_client
fail() { e2e_fail e2e-trial-failed.png "$1"; }
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_step "the site helper asks the lobby"
# The helper finds the lobby in the client's runtime folder.
helped() { MORVIA_RUNTIME_DIR="$work/run" "$out/sitehelper" trial >>"$work/helper.log" 2>&1; }
poll 20 helped || { cat "$work/helper.log"; fail "the site helper found no lobby to ask"; }
e2e_step "the trial account made and signed in"
created() { grep -q 'trial: account [0-9]* "trial[A-Za-z0-9]*" created' "$work/service.log"; }
poll 20 created || fail "the lobby fetched no trial account"
id=$(sed -n 's/.*trial: account \([0-9]*\) "trial[A-Za-z0-9]*" created.*/\1/p' "$work/service.log" | head -1)
signed_in() { grep -q "login: user $id .*signed in" "$work/service.log"; }
poll 30 signed_in || fail "the trial account $id did not sign in"
main=""
# The largest window carrying the account's id in its title is the frame.
main_up() {
  local w best=0 WINDOW X Y WIDTH HEIGHT SCREEN
  main=""
  for w in $(xdotool search --onlyvisible --name " - $id$" 2>/dev/null || true); do
    WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    if [ $((WIDTH * HEIGHT)) -gt "$best" ]; then best=$((WIDTH * HEIGHT)); main=$w; fi
  done
  [ -n "$main" ]
}
poll 30 main_up || fail "no main window of the trial account $id"
dialog_gone() { ! xdotool search --onlyvisible --name "^登录" 2>/dev/null | grep -qx "$dialog"; }
poll 20 dialog_gone || fail "the login dialog stayed after the trial sign-in"
e2e_wait_painted "$main" "the main frame"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/trial-signin.png"
# No password of the account in the client's log.
pwd=$(grep -o 'pwd="[A-Za-z0-9]*"' "$work/service.log" || true)
[ -z "$pwd" ] || fail "the service logged the trial password"
echo "trial: the site helper's request signed the client in as the new account $id"
