#!/usr/bin/env bash
# End to end: two real morvia clients against one local service, each on
# its own virtual display: frank (client a, a patrol manager of the site)
# and alice (client b) both enter room 2001 from the hall page's link.
#  1. Alice gives the keyboard to the empty chat input with Tab (no click),
#     types a word and presses Enter: the grey hint goes when the box gets
#     the keyboard, and the line the service forwards holds the word alone
#     (<shots>/rights-tab-input[-wm].png, alice's input before Enter).
#  2. Frank chooses 踢出大厅 on alice's row and answers its question: alice
#     is told and loses the room; she then tries room 3001, on the other
#     room server: it refuses her with the blacklist's text ("帐号被封")
#     (<shots>/rights-lobby-kick[-wm].png). Alice types in another program
#     of hers meanwhile (a text window of its own on her display): the
#     notice of the kick comes without the keyboard, every key lands there.
# Each picture holds frank's screen on the left and alice's on the right.
# With "wm" as the fourth argument both displays run openbox.
# Usage: rights_bans_e2e.sh <out folder> <shots folder> <source folder> [wm]
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
with_wm=${4:-}
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert python3
[ -z "$with_wm" ] || e2e_require openbox xprop
suffix=${with_wm:+-wm}
e2e_workdir "rights-bans$suffix-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_two_clients
fail_picture=e2e-rights-bans$suffix-failed.png
started() {
  e2e_start_xvfb
  [ -z "$with_wm" ] || e2e_start_wm
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$work/ledger.txt" \
    MORVIA_WALK_LEDGER="$work/controls.txt"
}

e2e_step "frank's client"
e2e_as a
started
e2e_signs_into_room frank demo1006 10006 "$fail_picture"
e2e_step "alice's client"
e2e_as b
started
e2e_signs_into_room alice demo1001 10001 "$fail_picture"
e2e_as a
e2e_wait_panes "爱丽丝" || e2e_fail "$fail_picture" "frank did not hear of alice"

# ---- 1. Tab into the chat input ----
e2e_as b
main=$(e2e_main_window)
# The chat input's text (its first line, inside its frame): 94 pixels
# above the frame's bottom edge, placed as usual (1024 x 740) or maximised
# by the window manager.
frame_height=$(xdotool getwindowgeometry --shell "$main" | sed -n 's/^HEIGHT=//p')
input_y=$((frame_height - 94))
input="$main 280 $input_y 400 24"
hint_pixels() {
  read -r ox oy < <(e2e_origin "$main")
  timeout 10 import -display "$display" -window root -crop "400x24+$((ox + 280))+$((oy + input_y))" +repage png:- \
    2>/dev/null | convert - -fuzz 12% -fill black -opaque "#b4b4b4" -fill white +opaque black -negate \
    -format "%[fx:round(mean*w*h)]" info: 2>/dev/null || echo 0
}
# Tab moves the keyboard along the room's controls without a click, into
# the chat input at last: the hint goes the moment the box has it. Before
# that the hint shows (the room set it at its login).
hint_shown() { [ "$(hint_pixels)" -gt 40 ]; }
hint_gone() { ! hint_shown; }
e2e_step "the input's grey hint"
poll 20 hint_shown || e2e_fail "$fail_picture" "the chat input shows no grey hint ($(hint_pixels) grey pixels)"
e2e_step "the keyboard into the chat input by Tab"
tabs=0
while hint_shown && [ "$tabs" -lt 20 ]; do
  xdotool key Tab
  tabs=$((tabs + 1))
  poll 1 hint_gone || true
done
hint_shown && e2e_fail "$fail_picture" "$tabs Tabs: the chat input still shows its hint"
echo "the hint went at Tab $tabs"
xdotool type --delay 40 "tabword"
# shellcheck disable=SC2086
typed_shown() { [ "$(e2e_ink $input)" -gt 20 ]; }
poll 10 typed_shown || e2e_fail "$fail_picture" "the chat input shows nothing of the word typed"
import -display "$display" -window root "$work/tab-input.png"
xdotool key Return
e2e_step "the line in frank's chat"
e2e_as a
e2e_wait_panes "tabword" || e2e_fail "$fail_picture" "frank's chat shows no line with the typed word"
python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" --lacks "随便叨叨" ||
  e2e_fail "$fail_picture" "the hint was sent with the typed word"
e2e_as b
cp "$work/tab-input.png" "$shots/rights-tab-input$suffix.png"
echo "Tab into the input, a word and Enter: only the word was sent; picture in $shots/rights-tab-input$suffix.png"

# ---- 2. 踢出大厅: no room of the site lets alice in ----
box=""
# The client's message box (340 x 150; another window of the client may
# carry its caption too).
question_up() { box=$(e2e_notice 2>/dev/null || true); [ -n "$box" ]; }

# Alice types in another program of hers meanwhile: the notice that tells
# her must not take her keys.
e2e_as b
e2e_start_witness
e2e_to_witness || e2e_fail "$fail_picture" "alice's other program did not take the keyboard"
e2e_as a
e2e_step "踢出大厅 on alice's row"
e2e_choose_on_member_rows "$work/ledger.txt" "$work/controls.txt" 32871 || e2e_fail "$fail_picture" "no row's menu offered frank 踢出大厅"
poll 10 question_up || e2e_fail "$fail_picture" "踢出大厅 asked nothing"
e2e_wait_painted "$box" "the lobby kick's question"
xdotool mousemove --window "$box" 211 134 click 1  # 确定
poll 15 grep -q "user 10006 sent 10001 out of room 2001 (kind 2)" "$work/service.log" ||
  e2e_fail "$fail_picture" "the service did not send alice out of the lobby"
e2e_as b
e2e_step "alice is told"
told=""
told_up() { told=$(e2e_notice 2>/dev/null || true); [ -n "$told" ]; }
poll 15 told_up || e2e_fail "$fail_picture" "alice was not told of the lobby kick"
e2e_wait_painted "$told" "alice's box"
e2e_keys_stay_in_witness "$told" "alice's kick notice" || e2e_fail "$fail_picture" "alice's kick notice took her keys"
told_up || e2e_fail "$fail_picture" "the keys alice typed in her other program closed her kick notice"
e2e_end_witness
xdotool mousemove --window "$told" 296 134 click 1  # 确定
told_gone() { ! told_up; }
poll 15 told_gone || e2e_fail "$fail_picture" "alice's box did not close"
e2e_step "alice tries room 3001 on the other room server"
poll 30 python3 "$src/scripts/reach/page_click.py" "$inspector" lobby.html "roomid=3001&" ||
  e2e_fail "$fail_picture" "the hall's home page has no link of room 3001"
poll 20 grep -q "login of user 10001 to room 3001 refused: on the room's or the site's blacklist" "$work/service.log" ||
  e2e_fail "$fail_picture" "room 3001 did not refuse alice"
e2e_step "the refusal's box"
refusal_shown() { told_up && e2e_painted "$told" 2>/dev/null; }
poll 15 refusal_shown || e2e_fail "$fail_picture" "alice was not told why room 3001 refused her"
e2e_two_screens "$shots/rights-lobby-kick$suffix.png"
xdotool mousemove --window "$told" 296 134 click 1 2>/dev/null || true  # 确定
echo "frank's 踢出大厅 kept alice out of room 3001 on the other room server; picture in $shots/rights-lobby-kick$suffix.png"
