#!/usr/bin/env bash
# End to end: a program that another one is in front of takes no keyboard.
# A program of ours (foreground_probe's "program", its frame "probe-frame")
# has had the keyboard; then the user types in another program's text
# window ("witness", the probe's other part, a client of the display of its
# own). While the witness has the keyboard:
#  1. the program shows a dialog and calls SetActiveWindow and
#     SetForegroundWindow on it (a window a game accepted opens): the
#     witness keeps the keyboard, and "hello world" typed lands in it;
#  2. the program opens a modal dialog (a question the service asks): the
#     same, and the dialog is not answered by the keys; a click on the
#     program's frame, which the dialog blocks, brings the user back to the
#     dialog, and the word typed then lands in its box.
# The picture <shots>/foreground[-wm].png shows the screen with the modal
# dialog up and the witness holding the keys.
# With "wm" as the fourth argument the display runs openbox.
# Usage: foreground_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import xprop
suffix=${with_wm:+-wm}
e2e_workdir "foreground$suffix-e2e"
fail() {
  echo "FAILED: $1"
  [ -z "${display:-}" ] || import -display "$display" -window root "$shots/e2e-foreground$suffix-failed.png" 2>/dev/null ||
    true
  echo "the program said: $(tr '\n' ';' <"$report" 2>/dev/null)"
  exit 1
}
mkdir -p "$shots"
report=$work/program.report
e2e_start_xvfb
[ -z "$with_wm" ] || e2e_start_wm

window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true; }
# Sets $found to the shown window named <name>.
found=""
shown() { found=$(window_named "$1"); [ -n "$found" ]; }

e2e_step "the program"
mkfifo "$work/commands"
QT_QPA_PLATFORM=xcb "$out/foreground_probe" program "$report" <"$work/commands" >"$work/program.log" 2>&1 &
pids+=($!)
exec 4>"$work/commands"
poll 20 grep -qsx ready "$report" || fail "the program did not start"
poll 20 shown probe-frame || fail "the program's frame was not shown"
frame=$found
e2e_wait_painted "$frame" "the program's frame"
poll 10 e2e_has_keyboard "$frame" || fail "the program's frame never had the keyboard"

e2e_start_witness
e2e_to_witness || fail "the witness did not take the keyboard"

# ---- 1. a dialog brought to the front ----
echo foreground >&4
poll 20 shown probe-foreground || fail "the program showed no dialog"
e2e_keys_stay_in_witness "$found" "the dialog brought to the front" || fail "keys went astray"
echo end >&4
poll 10 grep -qsx "box probe-foreground " "$report" ||
  fail "the dialog brought to the front took keys: $(grep '^box probe-foreground' "$report" || echo nothing said)"
echo "a dialog brought to the front left the keyboard with the other program"

# ---- 2. a modal dialog ----
e2e_to_witness || fail "the witness did not take the keyboard again"
echo modal >&4
poll 20 shown probe-modal || fail "the program showed no modal dialog"
modal=$found
e2e_keys_stay_in_witness "$modal" "the modal dialog" || fail "keys went astray"
import -display "$display" -window root "$shots/foreground$suffix.png" 2>/dev/null || true
grep -q "^ended probe-modal" "$report" && fail "the modal dialog was answered by the keys typed in the witness"
e2e_step "back to the program by a click on its frame"
xdotool mousemove --window "$frame" 300 200 click 1
poll 10 e2e_has_keyboard "$modal" || fail "a click on the blocked frame did not bring the keyboard to the modal dialog"
xdotool type --delay 30 "back"
modal_holds_back() {
  echo peek >&4
  poll 2 eval '[ "$(grep "^peek probe-modal" "$report" | tail -n 1)" = "peek probe-modal back" ]'
}
poll 10 modal_holds_back || fail "the modal dialog's box holds $(grep '^peek probe-modal' "$report" | tail -n 1), not \"back\""
echo end >&4
poll 10 grep -qsx "ended probe-modal 2" "$report" || fail "the modal dialog did not end"
grep -qsx "box probe-modal back" "$report" ||
  fail "the modal dialog's box holds $(grep '^box probe-modal' "$report" || echo nothing), not \"back\""
echo "a modal dialog left the keyboard with the other program; a click on its frame brought the user back to it"
