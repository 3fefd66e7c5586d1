#!/usr/bin/env bash
# End to end: the real morvia under a virtual display against the local
# service. The login dialog comes up over the main frame; the script types a
# seeded account and its password into it, presses Enter and waits until the
# sign-in completes (the lobby hides the dialog only then). Then it opens a
# room from the room tree: a click on the category "热门推荐" gives the tree
# the keys, Right opens the category and Down selects its first room, whose
# row is then where the tree's fixed row heights put it (checked by its
# selection colour before the double click). The room's entry is read from
# the service's log and its tab from the caption strip; the tab's back
# button returns to the lobby, and the tab brings the room back with its
# back button still there; the tab's star makes the room a favourite (its
# tip in <shots>/favourite-tip.png), which the hall's 我的收藏 then lists
# (<shots>/favourites.png). Along the way it checks what the user sees: the
# main frame is frameless and still an ordinary window of the task bar, an
# empty password is named, the what's-new prompt of the first start after an
# upgrade comes up after the sign-in, the "用户注册" and "找回密码" links open their
# pages in the user's browser (a recorder stands in for it), the lobby's
# header shows its eight buttons with the hall button selected and its 帮助
# and 代理 open the service's pages, and the client writes its log file. It keeps three pictures for review:
#   <shots>/login.png      the login dialog as the user first sees it
#   <shots>/mainframe.png  the frameless main frame with its own caption
#   <shots>/lobby.png      the lobby with its header, room tree and the room's tab
# Every step polls for its outcome and repeats its input a few times, so a
# slow machine only makes the run longer; each says which step it waits for.
# Usage: signin_e2e.sh <out folder> <shots folder> <source folder>
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick's import.
set -euo pipefail
out=$1
shots=$2
src=$3
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert
e2e_workdir e2e
e2e_start_service "$src/service/data/seed.json"
e2e_start_xvfb
# The user's browser: a recorder of the addresses it is asked to open.
cat >"$work/browser" <<EOF2
#!/bin/sh
echo "\$1" >>"$work/opened.txt"
EOF2
chmod +x "$work/browser"
# An earlier version ran here before: this start is an upgrade, which the
# what's-new prompt announces (a first start has nothing to announce).
mkdir -p "$work/home/config/morvia"
printf '%s\n' '["HKCU\\SOFTWARE\\morvia\\local"]' '"version"=sz:"1,0,0,0"' >"$work/home/config/morvia/registry.ini"
e2e_start_client BROWSER="$work/browser"

main_window() { e2e_main_window; }
# A picture of the main frame: cut from the whole screen (a capture of the
# window itself can hang while the window is being made anew).
grab_frame() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  [ -n "${WIDTH:-}" ] || return 1
  timeout 10 import -display "$display" -window root "$work/root.png" 2>/dev/null || return 1
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/frame.png" 2>/dev/null
}
# The colour of one pixel of the main frame, as ImageMagick names it.
frame_pixel() {
  grab_frame "$1" || { echo none; return; }
  convert "$work/frame.png" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null || echo none
}
room_asked() {
  room=$(sed -n 's/.*login: user 10001 asks for room \([0-9]*\).*/\1/p' "$work/service.log" | head -1)
  [ -n "$room" ]
}
lobby_shown() { [ "$(frame_pixel "$main" 120 600)" = "srgb(235,234,239)" ]; }
# The header's first button (大厅) stands selected at its place: 320 or 350
# pixels into the lobby, 2 below its top (the lobby starts at (2, 32)).
header_x() { eval "$(xdotool getwindowgeometry --shell "$main")"; [ "$((WIDTH - 4))" -gt 1024 ] && echo 352 || echo 322; }
fail() {
  timeout 10 import -display "$display" -window root "$shots/e2e-failed.png" 2>/dev/null || true
  echo "$1"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  exit 1
}

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
# The start page fills the hall's web view right of the hall list (white,
# where the lobby alone paints its pale header) shortly after the dialog.
main=""
start_page_shown() {
  main=$(main_window)
  [ -n "$main" ] && [ "$main" != "$dialog" ] && grab_frame "$main" || return 1
  # The page's heading and first lines, right of the hall's list: text on
  # white holds many colours, an empty or unloaded page one or two.
  [ "$(convert "$work/frame.png" -crop 700x100+380+130 +repage -format %k info: 2>/dev/null || echo 0)" -gt 8 ]
}
e2e_step "the start page behind the login dialog"
poll 20 start_page_shown || fail "the start page never showed behind the login dialog"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/login.png"

# The main frame draws its own caption: no title bar of the window system
# (Motif hints without decorations), and it is an ordinary window with a
# task-bar entry and our icon (set once the frame has painted).
has_icon() { xprop -id "$main" _NET_WM_ICON 2>/dev/null | head -c 100 | grep -q "_NET_WM_ICON(CARDINAL)"; }
poll 10 has_icon || true
hints=$(xprop -id "$main" _MOTIF_WM_HINTS _NET_WM_STATE _NET_WM_ICON 2>/dev/null | head -c 2000 || true)
echo "$hints" | grep -q "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x[0-9a-f]*, 0x[0-9a-f]*, 0x0" ||
  fail "the main frame asks the window manager for a title bar: $hints"
echo "$hints" | grep -q "SKIP_TASKBAR" && fail "the main frame has no task-bar entry"
echo "$hints" | grep -q "_NET_WM_ICON(CARDINAL)" || fail "the main frame has no icon"
grab_frame "$main" && cp "$work/frame.png" "$shots/mainframe.png"
# Its caption band: our own colour across the top, the caption buttons at
# the right end.
[ "$(frame_pixel "$main" 400 20)" != "srgb(255,255,255)" ] || fail "no caption band on the main frame"

# An empty password is named, not ignored.
e2e_step "the notice of an empty password"
xdotool windowraise "$dialog" 2>/dev/null || true
xdotool mousemove --window "$dialog" 180 146 click 1
sleep 0.3
xdotool type --delay 30 "alice"
xdotool key Return
box_up() {
  box=$(xdotool search --onlyvisible --name "^提示" 2>/dev/null | head -1 || true)
  [ -n "$box" ]
}
poll 5 box_up || fail "登录 with an empty password said nothing"
# Its 确定 button closes it.
box_gone() { [ -z "$(xdotool search --onlyvisible --name "^提示" 2>/dev/null || true)" ]; }
for _ in 1 2 3; do
  xdotool mousemove --window "$box" 296 134 sleep 0.2 click 1
  poll 3 box_gone && break
done
box_gone || fail "the notice did not close"
xdotool mousemove --window "$dialog" 180 146 click 1
xdotool key ctrl+a BackSpace

# 用户注册 opens the registration page in its own dialog; its close button
# (top right) hides it again.
xdotool mousemove --window "$dialog" 300 147 click 1
e2e_step "the registration page"
reg_shown() { [ -n "$(xdotool search --onlyvisible --name "^注册$" 2>/dev/null || true)" ]; }
poll 10 reg_shown || fail "用户注册 opened no registration page"
reg=$(xdotool search --onlyvisible --name "^注册$" | head -1)
e2e_settled "$reg" || true
import -display "$display" -window root "$shots/register.png"
eval "$(xdotool getwindowgeometry --shell "$reg")"
reg_hidden() { ! reg_shown; }
for _ in 1 2 3; do
  xdotool mousemove --window "$reg" $((WIDTH - 18)) 14 click 1
  poll 3 reg_hidden && break
done
reg_hidden || fail "the registration page did not close"
# 找回密码 opens the password-recovery page.
e2e_step "the password-recovery page in the browser"
xdotool mousemove --window "$dialog" 300 184 click 1
poll 10 grep -q "getpwd" "$work/opened.txt" || fail "找回密码 opened nothing: $(cat "$work/opened.txt")"
# On the site's domain as the site query answered it (this is a first
# start: the built-in domain is all the client knew when it made the link).
http_port=$(sed -n 's/^http=//p' "$work/ports")
grep -q "^http://127.0.0.1:$http_port/getpwd.aspx$" "$work/opened.txt" ||
  fail "找回密码 opened the page on another domain: $(cat "$work/opened.txt")"

# Account, Tab to the password, Enter.
e2e_type_login alice demo1001

e2e_step "the sign-in (the login dialog hidden)"
signed_in() { [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; }
poll 30 signed_in || fail "no sign-in within $((30 * e2e_slow)) s"
main=$(main_window)
[ -n "$main" ] || fail "no main window"
# The first start of this version after an earlier one: the what's-new
# prompt (its 270x145 picture) comes up after the sign-in; its window is
# made only then.
whatsnew_shown() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}x${HEIGHT:-0}" = "270x145" ] && return 0
  done
  return 1
}
e2e_step "the what's-new prompt after the first sign-in"
poll 10 whatsnew_shown || fail "no what's-new prompt after the first sign-in"

e2e_step "the lobby's header"
# The header: the hall button selected (its hover face), the next button
# normal (the header's own colour), both 50 pixels wide.
hx=$(header_x)
[ "$(frame_pixel "$main" $((hx + 25)) 36)" = "srgb(227,240,252)" ] || fail "the hall button is not shown selected at x $hx"
[ "$(frame_pixel "$main" $((hx + 25 + 88)) 36)" != "srgb(255,255,255)" ] || fail "no second header button"
# The header's 帮助 (the sixth button) and 代理 (the seventh) open the
# service's help and proxy pages in the user's browser.
step=$(( $(header_x) == 352 ? 95 : 88 ))
e2e_step "the help and proxy pages in the browser"
xdotool mousemove --window "$main" $((hx + 5 * step + 25)) 60 click 1
poll 10 grep -q "/help.html" "$work/opened.txt" || fail "帮助 opened no help page: $(cat "$work/opened.txt" 2>/dev/null)"
xdotool mousemove --window "$main" $((hx + 6 * step + 25)) 60 click 1
poll 10 grep -q "/sale.html" "$work/opened.txt" || fail "代理 opened no proxy page: $(cat "$work/opened.txt" 2>/dev/null)"
# The log of the running client, where the README says logs go.
ls "$work"/home/Documents/morvia/LOG/lobby*.log >/dev/null 2>&1 || fail "the client wrote no log file"
grep -q "signing in as" "$work"/home/Documents/morvia/LOG/lobby*.log || fail "the sign-in is not in the log"

# Frame coordinates: the caption strip is 32 high, the hall list starts 63
# below the lobby's top and its tree 75 below that; top-level rows are 35
# high, rooms 30.
# Row 1 is "热门推荐"; its first room is the row right below it.
category_y=222
room_y=255
e2e_step "the first room of 热门推荐 selected in the tree"
chosen=""
for _ in 1 2 3; do
  e2e_tree_first_room "$main" "$category_y" "$room_y" && { chosen=1; break; }
done
[ -n "$chosen" ] || fail "the tree did not select the first room of 热门推荐"

room=""
e2e_step "the room asked for after a double click on its row"
for _ in 1 2 3; do
  xdotool mousemove --window "$main" 80 "$room_y" click --repeat 2 --delay 60 1
  poll 5 room_asked && break
done
[ -n "$room" ] || fail "a double click on the room row asked for no room"
e2e_step "the entry into room $room"
poll 30 grep -q "user 10001 entered room $room" "$work/service.log" || fail "the client did not enter room $room"

# The room's tab: a light run on the caption strip right of the site's
# title; its back button sits 61 pixels before the tab's right end, left of
# the close button, and is clicked at its middle.
e2e_step "the room's tab on the caption strip"
tab_start="" tab_end=""
tab_shown() {
  grab_frame "$main" || return 1
  read -r tab_start tab_end < <(convert "$work/frame.png" -crop 900x1+200+17 +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(,)]' 'NR > 1 && !done { x = $1 + 200; bright = ($3 > 200 && $4 > 200 && $5 > 200)
                                     if (bright && !start) start = x; if (bright) last = x
                                     if (start && x - last > 30) done = 1 }
                   END { if (start && last - start > 100) print start, last }') || true
  [ -n "$tab_end" ]
}
poll 10 tab_shown || fail "no tab for room $room on the caption strip"

# The tab's star (its left 40 pixels) makes the room a favourite: the lobby
# asks the service, and the room shows the answer as a tip ("收藏房间成功.").
e2e_step "room $room a favourite from its tab's star"
favoured() { grep -q "favourites: user 10001 added room $room" "$work/service.log"; }
xdotool mousemove --window "$main" $((tab_start + 20)) 12 click 1
poll 15 favoured || fail "the tab's star made no favourite of room $room"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/favourite-tip.png"

# Back to the lobby: the tree (its pale background below the rows) shows again.
e2e_step "the lobby back after the tab's back button"
back=""
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((tab_end - 40)) 12 click 1
  poll 5 lobby_shown && { back=1; break; }
done
[ -n "$back" ] || fail "the tab's back button did not bring the lobby back"
# The room's tab brings the room back, and its back button is still there.
e2e_step "the room back from its tab, then the lobby from its back button"
room_shown() { ! lobby_shown; }
returned=""
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((tab_end - 150)) 12 click 1
  poll 5 room_shown || continue
  xdotool mousemove --window "$main" $((tab_end - 40)) 12 click 1
  poll 5 lobby_shown && { returned=1; break; }
done
[ -n "$returned" ] || fail "after the room's tab brought it back, its back button was gone"
# The hall's "我的收藏", the seventh top-level row (below the two rooms of
# the opened 热门推荐), shows the favourites in the hall's page.
e2e_step "the favourites in the hall"
listed() { grep -q "favourites: user 10001 sees the favourite rooms.* $room" "$work/service.log"; }
for _ in 1 2 3; do
  xdotool mousemove --window "$main" 62 457 click 1
  poll 5 listed && break
  xdotool mousemove --window "$main" 62 457 click --repeat 2 --delay 60 1
  poll 5 listed && break
done
listed || fail "the hall's 我的收藏 did not show room $room"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/favourites.png"
# The hall's page settles after the room's link opened it.
e2e_settled "$main" || true
import -display "$display" -window root "$shots/lobby.png"
kill -0 "$client" 2>/dev/null || fail "the client ended"

# The header's 个人银行 (the second button) opens the service's bank page in
# its own dialog over the lobby.
e2e_step "the bank dialog"
bank_shown() { [ -n "$(xdotool search --onlyvisible --name "^个人银行$" 2>/dev/null || true)" ]; }
for _ in 1 2 3; do
  xdotool mousemove --window "$main" $((hx + step + 25)) 60 click 1
  poll 5 bank_shown && break
done
bank_shown || fail "个人银行 opened no bank dialog"
e2e_settled "$(xdotool search --onlyvisible --name "^个人银行$" | head -1)" || true  # the page loads in the web engine
import -display "$display" -window root "$shots/bank.png"

echo "signed in and entered room $room; pictures in $shots/login.png and $shots/lobby.png"
