#!/usr/bin/env bash
# End to end: the real morvia crashes and its crash reporter takes over.
# The client signs in (the sign-in's negotiation gives it the report address
# of the local service), then dies of SIGSEGV. It must end with exit code 0
# after leaving the dump and the report in its own dump folder ("qndumps" of
# its cache folder, under MORVIA_HOME),
# and the reporter Ostrin must come up showing the report; pressing Enter
# (its "发送报告") sends the report to the local service, which stores it with
# the signed-in user's id. The next start of the client runs normally and
# leaves the crash files alone. Keeps, for review:
#   <shots>/crashreport.png  the reporter's window over the crashed client's report
# Usage: crash_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert
[ -x "$out/Ostrin" ] || { echo "no reporter beside the client in $out"; exit 1; }
e2e_workdir crash
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
mkdir -p "$work/tmp"
e2e_start_client TMPDIR="$work/tmp"

fail() {
  timeout 10 import -display "$display" -window root "$shots/e2e-crash-failed.png" 2>/dev/null || true
  echo "$1"; tail -30 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}
login_dialog() { xdotool search --onlyvisible --name "^登录" 2>/dev/null | head -1; }
dialog_up() { [ -n "$(login_dialog)" ]; }

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login alice demo1001
e2e_step "the sign-in"
signed_in() { [ -z "$(login_dialog)" ]; }
poll 30 signed_in || fail "no sign-in within $((30 * e2e_slow)) s"
# The negotiation's answer (the report address) has been taken once the
# service counts the user as signed in.
poll 10 grep -q "user 10001 signed in" "$work/service.log" || fail "the service did not sign user 10001 in"

# The crash.
kill -SEGV "$client"
status=0
wait "$client" || status=$?
[ "$status" -eq 0 ] || fail "the crashed client ended with $status, not 0"
dump="$work/home/cache/qndumps/dumpInpro.dmp"
report="$work/home/cache/qndumps/Errorcode.exception"
[ "$(head -c 8 "$dump")" = "MVDUMP01" ] || fail "no dump in $dump"
text=$(iconv -f UTF-16LE -t UTF-8 "$report")
for field in "Exception Code: 0x0000000B" "Process Path: " "Threads:" "Modules:" "Registers:" "Call Stack:"; do
  grep -qF "$field" <<<"$text" || fail "the report has no \"$field\""
done
grep -q "demo1001" <<<"$text" && fail "the report shows the password"

# The reporter's window.
e2e_crash_reporter_shown "$shots/crashreport.png" || fail "the crash reporter did not come up"
e2e_crash_reporter_send || fail "the crash reporter did not take the keyboard"
e2e_step "the report stored by the service"
stored() { ls "$work"/crashreports/report-*.txt >/dev/null 2>&1; }
poll 15 stored || fail "the local service stored no report"
saved=$(cat "$work"/crashreports/report-*.txt)
grep -q "useridx=10001" <<<"$saved" || fail "the stored report does not name user 10001: $(head -1 <<<"$saved")"
grep -qF "Call Stack:" <<<"$saved" || fail "the stored report has no call stack"
xdotool key Escape
poll 10 bash -c "! kill -0 $reporter 2>/dev/null" || fail "the reporter did not close"

# The next start runs normally.
e2e_step "the client's second start"
before=$(md5sum "$dump" "$report")
e2e_start_client TMPDIR="$work/tmp"
poll 20 dialog_up || fail "the client did not start again"
kill -0 "$client" || fail "the client ended on its second start"
[ "$(md5sum "$dump" "$report")" = "$before" ] || fail "the second start changed the crash files"
kill "$client"
echo "crash handled, report sent and stored; picture in $shots/crashreport.png"
