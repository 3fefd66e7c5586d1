#!/usr/bin/env bash
# End to end: the keys of the room's member list and of a dialog's buttons,
# by clicks and keys only, with a window manager (openbox) on the display or
# without one. alice (the shipped seed; room 2001 holds 40 simulated members
# besides) enters room 2001 from the hall.
# - The member list: a click on a row selects it and gives the list the
#   keyboard; Down moves the selection down, End to the last member, which
#   the list scrolls into sight, Home back to the first (dialog-keys-members.png).
# - 我的歌单 from the menu on alice's own row, its 添加歌曲: in 新增歌曲 a
#   name typed, Tab twice puts the keyboard on 取消, which shows its focus
#   mark (dialog-keys-cancel.png); Enter closes the dialog and adds nothing.
#   Again with Space. Then Tab once (确定) and Enter: the name is added once.
# The places of the controls come from the client's own snapshot of them
# (MORVIA_WALK_LEDGER), menu entries from the reach ledger.
# Usage: dialog_keys_e2e.sh <out folder> <shots folder> <source folder> wm|plain
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3
# (or openbox and xprop for wm).
set -euo pipefail
out=$1
shots=$2
src=$3
mode=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir "dialog-keys-$mode"
e2e_start_service "$src/service/data/seed.json" "simulated_members = 2001:40"
e2e_start_xvfb
[ "$mode" = wm ] && { e2e_start_wm || exit 1; }
inspector=$(e2e_free_port)
ledger="$work/controls.ledger"
reach="$work/reach.ledger"
e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger" \
  MORVIA_REACH_LEDGER="$reach"
fail() { e2e_fail "dialog-keys-$mode-failed.png" "$1"; }
shot() { import -display "$display" -window root "$shots/dialog-keys-$mode-$1.png" || true; }
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login alice demo1001
e2e_enter_room_from_hall "$inspector" 2001 10001 alice || fail "alice is not in room 2001"
main=$(e2e_main_window)
[ -n "$main" ] || fail "no main window"
e2e_settled "$main" || true

# ---- the member list ----
# The shown member list's place on the screen: "x y width height" (the
# tallest, where a layout shows two).
list_place() {
  python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='MemberPage' >/dev/null 2>&1 || return 1
  python3 - "$ledger.snap" <<'PY'
import sys
fields = ("kind", "handle", "id", "cls", "qt", "wclass", "style", "xwin", "x", "y", "w", "h", "cx", "cy", "text", "tip")
best = None
for line in open(sys.argv[1], encoding="utf-8"):
    c = dict(zip(fields, line.rstrip("\n").split("\t")))
    if line.startswith("control\t") and "MemberPage" in c.get("cls", ""):
        if best is None or int(c["h"]) > int(best["h"]):
            best = c
if best is None:
    sys.exit(1)
print(best["x"], best["y"], best["w"], best["h"])
PY
}
place=""
list_known() { place=$(list_place) && [ -n "$place" ]; }
poll 20 list_known || fail "no member list in the room"
read -r lx ly lw lh <<<"$place"
# Rows are 20 pixels high; a selected row is filled with the selection's blue
# (looked at near its right end, clear of the names and pictures).
row_y() { echo $((ly + 20 * $1 + 10)); }
blue_at() { [ "$(e2e_pixel root $((lx + lw - 30)) "$1")" = "srgb(51,153,255)" ]; }
e2e_step "a click on the member list's second row"
xdotool mousemove $((lx + 120)) "$(row_y 1)" click 1
# The pointer leaves the list: its row tip must not lie over the rows looked at.
xdotool mousemove 2 2
poll 10 blue_at "$(row_y 1)" || fail "a click on the second row did not select it"
e2e_step "Down twice in the member list"
xdotool key Down Down
poll 10 blue_at "$(row_y 3)" || fail "Down did not move the member list's selection"
blue_at "$(row_y 1)" && fail "the second row stayed selected after Down"
e2e_step "End in the member list"
xdotool key End
poll 10 blue_at $((ly + lh - 10)) || fail "End did not select the last member at the list's bottom edge"
blue_at "$(row_y 3)" && fail "the fourth row stayed selected after End"
shot members
e2e_step "Home in the member list"
xdotool key Home
poll 10 blue_at "$(row_y 0)" || fail "Home did not select the first member"

# ---- 新增歌曲's buttons by the keys ----
# alice is the room's one manager: her row is the first of the 管理 tab.
e2e_step "the member list's 管理 tab"
# The panel's drawn tabs lie above the list, 管理 first (its middle 29
# pixels right of the list's left edge and 13 above its top).
xdotool mousemove $((lx + 29)) $((ly - 13)) click 1
xdotool mousemove 2 2
e2e_settled "$main" || true
poll 20 list_known || fail "no member list in the room"
read -r lx ly lw lh <<<"$place"
e2e_step "我的歌单 on alice's own row"
own_menu() {
  local row from
  for row in 0 1 2; do
    from=$(wc -l <"$reach" 2>/dev/null || echo 0)
    e2e_open_menu $((lx + 120)) "$(row_y "$row")" || continue
    if e2e_menu_choose "$reach" "$from" 32950 >/dev/null 2>&1; then return 0; fi
    xdotool key Escape
  done
  return 1
}
own_menu || fail "no row's menu offered alice 我的歌单"
manager=""
manager_up() { manager=$(xdotool search --all --onlyvisible --pid "$client" --name "^点歌单$" 2>/dev/null | head -1 || true); [ -n "$manager" ]; }
poll 15 manager_up || fail "我的歌单 opened no song manager"
e2e_wait_painted "$manager" "alice's song manager"
e2e_settled "$manager" || true
adds() { grep -c "user 10001 adds song" "$work/service.log" || true; }
# 添加歌曲 (65 x 23 at 79 and 65 pixels from the 400 x 400 dialog's right and
# bottom edges) and the name typed into the box of the dialog it opens.
add_dialog=""
open_add_dialog() {
  add_up() { add_dialog=$(xdotool search --all --onlyvisible --pid "$client" --name "^新增歌曲$" 2>/dev/null | head -1 || true); [ -n "$add_dialog" ]; }
  e2e_step "添加歌曲 for $1"
  e2e_click_until "$manager" 353 346 add_up || fail "添加歌曲 opened no add dialog"
  e2e_wait_painted "$add_dialog" "the add dialog"
  # The box keeps the last name: emptied first.
  xdotool mousemove --window "$add_dialog" 165 61 click 1
  poll 5 e2e_has_keyboard "$add_dialog" || true
  xdotool key ctrl+a BackSpace
  e2e_type_into "$add_dialog" 72 52 186 18 "$1" || fail "the add dialog's box does not show $1"
}
closed() { ! xdotool search --all --onlyvisible --pid "$client" --name "^新增歌曲$" 2>/dev/null | grep -qx "$add_dialog"; }
# Tab <count> times from the box; the button then at the keyboard (at <x> of
# the dialog, 65 x 23 at y 92) shows its mark: its picture changes.
tab_to() {
  e2e_until_changed 10 "$add_dialog" "$2" 92 65 23 "the focus mark on the button at $2" \
    xdotool key --delay 100 $(printf 'Tab %.0s' $(seq "$1")) || fail "Tab $1 times showed no focus mark on the button at $2"
}
start=$(adds)
for press in Return space; do
  open_add_dialog "Cancelled $press"
  tab_to 2 155
  [ "$press" = Return ] && { e2e_settled "$add_dialog" || true; import -display "$display" -window "$add_dialog" "$shots/dialog-keys-$mode-cancel.png" || true; }
  e2e_step "$press on 取消"
  xdotool key "$press"
  poll 10 closed || fail "$press on 取消 did not close the add dialog"
done
open_add_dialog "Kept by Enter"
tab_to 1 60
e2e_step "Return on 确定"
xdotool key Return
poll 10 closed || fail "Return on 确定 did not close the add dialog"
poll 15 eval '[ "$(adds)" -gt "$start" ]' || fail "Return on 确定 added no song"
# The add by 确定 was answered after anything the cancelled ones would have sent.
[ "$(adds)" = $((start + 1)) ] || fail "the service added $(($(adds) - start)) songs; only 确定 adds"
e2e_settled "$manager" || true
import -display "$display" -window "$manager" "$shots/dialog-keys-$mode-added.png" || true
kill -0 "$client" 2>/dev/null || fail "the client ended"
echo "dialog keys ($mode): the member list's selection followed Down, End and Home; in 新增歌曲 Tab reached 取消 with its mark and Enter or Space pressed it, Tab and Enter on 确定 added once"
