#!/usr/bin/env bash
# End to end: a refused sign-in in the real client against the local
# service. An account the service refuses gets the refusal page ("系统提示",
# the service's page about that user) over the login dialog; its 确定 closes
# it and the login dialog stays usable. Keeps <shots>/refusal.png.
# Usage: refusal_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import
e2e_workdir refusal
sed -e 's|"accounts": \[|"accounts": [\n    {"id": 10010, "account": "banned", "password_md5": "'"$(printf demo1010 | md5sum | cut -c1-32)"'", "nickname": "受限", "refused": "0x800A000B"},|' \
  "$src/service/data/seed.json" >"$work/seed.json"
e2e_start_service "$work/seed.json"
e2e_start_xvfb
e2e_start_client
fail() { e2e_fail e2e-refusal-failed.png "$1"; }
has() { e2e_shown "$1"; }
poll 30 has "^登录" || fail "the login dialog did not come up"
dialog=$(xdotool search --onlyvisible --name "^登录" | head -1)
e2e_wait_painted "$dialog" "the login dialog"
e2e_type_login banned demo1010
refusal_shown() { has "^系统提示$"; }
e2e_step "the refusal page"
poll 30 refusal_shown || fail "a refused sign-in showed no refusal page"
page=$(xdotool search --onlyvisible --name "^系统提示$" | head -1)
e2e_wait_painted "$page" "the refusal page"
e2e_settled "$page" || true  # the page loads in the web engine
import -display "$display" -window root "$shots/refusal.png"
refusal_gone() { ! refusal_shown; }
for _ in 1 2 3; do
  xdotool mousemove --window "$page" 137 241 click 1
  poll 3 refusal_gone && break
done
refusal_gone || fail "确定 did not close the refusal page"
xdotool search --onlyvisible --name "^登录" 2>/dev/null | grep -qx "$dialog" || fail "the login dialog went away"
echo "refusal: the page came and went"
