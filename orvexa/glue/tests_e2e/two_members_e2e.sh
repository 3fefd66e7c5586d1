#!/usr/bin/env bash
# End to end: two real morvia clients against one local service, each on
# its own virtual display with its own home: bob (client a) and alice
# (client b) both enter room 2001 from the hall page's link. Bob
# right-clicks alice's row in the member list (the first: she is of the
# room's staff) and chooses from the user menu; alice answers:
#   vchat  一对一视频: alice's chat shows the invitation; her 同意 starts the
#          one-on-one, which the service and bob's chat confirm.
#          Pictures <shots>/vchat-invite.png (the invitation) and
#          vchat-accepted.png (the one-on-one windows of both).
#   songs  点歌: the song manager shows alice's songs (the seed's); bob's
#          点歌 on the first opens the request, he adds his wishes and
#          sends it; the service takes it (the words prop), alice's chat
#          shows bob's 点歌 for her with the song and his wishes, and the
#          room's line of it shows the song on both sides.
#          Picture <shots>/songs.png.
#   game   邀请游戏: the game center opens on its game page; bob picks a
#          game, alice's invitation list comes up, and her 同意 opens the
#          game for both. Pictures <shots>/gameinvite.png (alice's
#          invitation list) and gameinvite-accepted.png.
# Before the one-on-one video (vchat), the enter tips: henry, a rich member
# (大亨, a third client), enters first, then alice, a one-star host of the
# room, then bob, a registered member. Alice's and bob's chats greet henry
# with his title (大亨[亨利](10030)已在房间) and name nobody else by a title;
# alice's chat shows bob's entry line. Picture <shots>/enter-tips.png (bob's
# screen, then alice's). Henry's client then ends and leaves the room.
# Each picture holds bob's screen on the left and alice's on the right.
# Usage: two_members_e2e.sh <out folder> <shots folder> <source folder> vchat|songs|game
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
out=$1
shots=$2
src=$3
walk=$4
source "$src/scripts/lib/e2e-common.sh"
source "$src/scripts/lib/e2e-two-clients.sh"
e2e_require Xvfb xdotool import convert python3
e2e_workdir "members-$walk-e2e"
e2e_visitor_seed
e2e_start_service "$work/seed.json"
e2e_two_clients
fail_picture=e2e-members-$walk-failed.png

if [ "$walk" = vchat ]; then
  # A third client for henry, set up as e2e_two_clients sets up b.
  e2e_c_work=$work/c
  mkdir -p "$e2e_c_work"
  ln -s "$work/service.log" "$e2e_c_work/service.log"
  ln -s "$work/ports" "$e2e_c_work/ports"
  e2e_step "henry's client"
  e2e_as c
  e2e_start_own_client
  e2e_signs_into_room henry demo1030 10030 "$fail_picture"
  e2e_as a
fi
e2e_step "bob's client"
e2e_as a
if [ "$walk" = vchat ]; then
  # Alice enters before bob: she is greeted by henry's title, and sees bob
  # come in.
  e2e_as b
  e2e_start_own_client
  e2e_signs_into_room alice demo1001 10001 "$fail_picture"
  e2e_as a
fi
e2e_start_own_client
e2e_signs_into_room bob demo1002 10002 "$fail_picture"
if [ "$walk" != vchat ]; then
  e2e_step "alice's client"
  e2e_as b
  e2e_start_own_client
  e2e_signs_into_room alice demo1001 10001 "$fail_picture"
fi

if [ "$walk" = vchat ]; then
  pane_lacks() { ! python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "$1" 2>/dev/null; }
  for who in a b; do
    e2e_as $who
    e2e_step "client $who greets henry by his title"
    e2e_wait_panes "大亨[亨利](10030)" "已在" || e2e_fail "$fail_picture" "client $who shows no 大亨 line for henry"
    # Nobody else is named by a title: not alice, a one-star host, nor bob.
    for wrong in "[爱丽丝](10001)" "[小波](10002)" "超亨" "财主" "一星["; do
      pane_lacks "$wrong" || e2e_fail "$fail_picture" "client $who shows a title line with $wrong"
    done
  done
  e2e_as b
  e2e_step "alice sees bob's entry line"
  e2e_wait_panes "小波" "进入房间" || e2e_fail "$fail_picture" "alice's chat shows no entry line of bob"
  for who in a b; do
    e2e_as $who
    e2e_settled "$(e2e_main_window)" || true
  done
  e2e_two_screens "$shots/enter-tips.png"
  echo "henry is greeted as 大亨 by alice and bob, nobody else by a title; picture in $shots/enter-tips.png"
  # Henry leaves: the member list is bob's and alice's again.
  e2e_as c
  kill "$client" 2>/dev/null || true
  e2e_as a
  poll 20 grep -q "user 10030 left room 2001" "$work/service.log" || true
fi

# Places follow each main frame, whose top left corner is at (128, 30) when
# placed as usual; the member list's first row (alice) is at (1000, 102).
frame_offset() {
  local WINDOW X=128 Y=30 WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$(e2e_main_window)" 2>/dev/null || true)"
  dx=$((X - 128))
  dy=$((Y - 30))
}
e2e_as a
frame_offset
e2e_step "bob hears of alice's entry"
alice_in() { python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "爱丽丝" 2>/dev/null; }
poll 10 alice_in || true
# The user menu of bob on alice, from its top: 给他送礼, 跟他聊天, 赠言道具,
# a separator, 点歌, 邀请游戏, 一对一视频 (entries 26 high, separators 6).
declare -A entry=([songs]=98 [game]=124 [vchat]=150)
e2e_step "the user menu on alice's row"
e2e_open_menu $((1000 + dx)) $((102 + dy)) || e2e_fail "$fail_picture" "no user menu on alice's row"
e2e_menu_click 60 "${entry[$walk]}"

case $walk in
  vchat)
    e2e_step "the invitation in alice's chat"
    poll 20 grep -q "user 10002 invites 10001 to a one-on-one video" "$work/service.log" ||
      e2e_fail "$fail_picture" "一对一视频 sent no invitation"
    e2e_as b
    e2e_wait_panes "同意" "拒绝" || e2e_fail "$fail_picture" "alice's chat shows no invitation"
    e2e_two_screens "$shots/vchat-invite.png"
    e2e_step "alice agrees"
    e2e_as b
    python3 "$src/orvexa/glue/tests_e2e/pane_click.py" "$inspector" "AskVChat_Agree" ||
      e2e_fail "$fail_picture" "alice's chat has no 同意 link"
    poll 20 grep -q "user 10001 agrees to a one-on-one with 10002" "$work/service.log" ||
      e2e_fail "$fail_picture" "the service saw no agreement"
    e2e_as a
    e2e_wait_panes "接受与您一对一视频私聊" || e2e_fail "$fail_picture" "bob did not hear the agreement"
    e2e_settled "$(e2e_main_window)" || true
    e2e_two_screens "$shots/vchat-accepted.png"
    echo "bob invited alice to a one-on-one from the user menu and she agreed; pictures in $shots/vchat-invite.png, vchat-accepted.png"
    ;;
  songs)
    e2e_step "the song manager with alice's songs"
    poll 15 e2e_shown "^点歌单$" || e2e_fail "$fail_picture" "点歌 opened no song manager"
    manager=$(xdotool search --onlyvisible --name "^点歌单$" | head -1)
    e2e_wait_painted "$manager" "the song manager"
    # Her list is asked for and shown; then the first row's 点歌 link (25 to
    # 50 pixels left of the song list's right edge, the list at x 151 of
    # the 400-pixel dialog, rows 20 high from y 55).
    e2e_settled "$manager" || true
    e2e_step "点歌 on alice's first song"
    xdotool mousemove --window "$manager" 359 65 click 1
    poll 10 e2e_shown "^给她/他点歌$" || { xdotool mousemove --window "$manager" 359 65 click 1; poll 10 e2e_shown "^给她/他点歌$"; } ||
      e2e_fail "$fail_picture" "点歌 opened no song request"
    request=$(xdotool search --onlyvisible --name "^给她/他点歌$" | head -1)
    e2e_wait_painted "$request" "the song request"
    xdotool mousemove --window "$request" 135 135 click 1
    xdotool type --delay 30 "happy"
    e2e_step "发送"
    xdotool mousemove --window "$request" 62 182 click 1
    e2e_step "the request in alice's chat"
    e2e_as b
    e2e_wait_panes "小波(10002) 送给 您: 1 首 点歌" "点播歌曲《月亮代表我的心》，并送上祝福寄语【happy】" ||
      e2e_fail "$fail_picture" "the request and its song did not reach alice's chat"
    poll 10 grep -q "10002 gave 1 x gift 301 to 10001" "$work/service.log" ||
      e2e_fail "$fail_picture" "the service took no song request"
    e2e_as a
    e2e_wait_panes "送给" "点播歌曲《月亮代表我的心》" || e2e_fail "$fail_picture" "bob's room line shows no song"
    e2e_two_screens "$shots/songs.png"
    echo "bob requested alice's song from the user menu and it reached her; picture in $shots/songs.png"
    ;;
  game)
    e2e_step "the game center's game page"
    game_page() { python3 "$src/scripts/reach/page_click.py" "$inspector" gamecenter.html "gameid=lucky"; }
    poll 20 game_page || e2e_fail "$fail_picture" "邀请游戏 opened no game page"
    poll 20 grep -q "user 10002 invites 10001 to a game" "$work/service.log" ||
      e2e_fail "$fail_picture" "the service got no invitation"
    e2e_step "alice's invitation list"
    e2e_as b
    poll 20 e2e_shown "^游戏应用中心$" || e2e_fail "$fail_picture" "alice's invitation list did not come up"
    center=$(xdotool search --onlyvisible --name "^游戏应用中心$" | head -1)
    e2e_wait_painted "$center" "the game center"
    sleep 0.5
    e2e_two_screens "$shots/gameinvite.png"
    e2e_step "alice accepts"
    e2e_as b
    # The list's first invitation: 同意 at x 290..326, 30..42 below its top;
    # the list lies at (4, 63) of the dialog.
    xdotool mousemove --window "$center" 312 99 click 1
    e2e_wait_panes "您接受用户" || e2e_fail "$fail_picture" "alice's 同意 was not taken"
    e2e_as a
    e2e_wait_panes "接受与您一起玩游戏" || e2e_fail "$fail_picture" "bob did not hear the acceptance"
    # Both play: the game's page (the catalogue's address) with both players.
    e2e_step "the game's page for both"
    game_shown() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "/games/lucky.html" "$@" 2>/dev/null; }
    poll 20 game_shown "幸运转盘" "10002 对 10001" || e2e_fail "$fail_picture" "bob's game page did not load"
    e2e_as b
    poll 20 game_shown "幸运转盘" "10001 对 10002" || e2e_fail "$fail_picture" "alice's game page did not load"
    e2e_as a
    e2e_settled "$(e2e_main_window)" || true
    e2e_two_screens "$shots/gameinvite-accepted.png"
    echo "bob invited alice to a game from the user menu and she accepted; pictures in $shots/gameinvite.png, gameinvite-accepted.png"
    ;;
  *)
    echo "unknown walk $walk"
    exit 2
    ;;
esac
