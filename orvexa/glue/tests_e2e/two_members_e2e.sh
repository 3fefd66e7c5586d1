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
#          点歌 on the first opens the request, he types his wishes at
#          once (they land in its blessing box) and sends it by Enter
#          there; the service takes it (the words prop), alice's chat
#          shows bob's 点歌 for her with the song and his wishes, and the
#          room's line of it shows the song on both sides. Then alice (a
#          member whose own song list is editable) opens 我的歌单 from her
#          own user menu, and 添加歌曲 twice: a name typed and Enter, another
#          and the keypad's Enter. The service adds each once, nothing is
#          sent twice, and her list shows each once.
#          Pictures <shots>/songs.png and songs-added.png (her list).
#   game   邀请游戏: the game center opens on its game page; bob clicks
#          掷骰子 (the site's second game), alice's invitation list comes up,
#          and her 同意 opens the dice for both; bob throws them. Bob types
#          in another program of his while she accepts: his battle
#          platform comes without the keyboard, his keys land there.
#          Pictures <shots>/gameinvite.png (alice's invitation list) and
#          gameinvite-accepted.png (the dice thrown).
#   gifts  carol (client a, the room's owner, in bob's place) walks her gift
#          panel by clicks: the tab strip's arrows bring 游戏 in, where 骰子
#          (a members' game) is offered to her and opens its game page; 群刷
#          opens and its gift opens the group gift dialog; 全场鲜花 and
#          房间礼炮 (after the question) are charged and every member, alice
#          and carol, sees their lines. Then alice sends carol 幸运草 a
#          hundred times: some sends win, most do not, her coins end lower.
#          Pictures <shots>/gift-dice.png, gift-group.png, gift-all.png and
#          gift-lucky.png.
#   vote   客户评价, with helen (the seed's customer service, 1010) in
#          alice's place: the rating page opens in its window, bob clicks
#          its best score and 提交; the window closes and the service keeps
#          his rating. Then bob opens 娱乐中心 from the room menu of the
#          public view's 功能 button and its 幸运转盘: the game's window is
#          captioned 幸运转盘 (its name comes percent-encoded in code page
#          936). Pictures <shots>/vote.png (the rating page) and
#          luckywheel.png (the game's window).
# Before the one-on-one video (vchat), the enter tips: henry, a rich member
# (大亨, a third client), enters first, then alice, a one-star host of the
# room, then bob, a registered member. Alice's and bob's chats greet henry
# with his title (大亨[亨利](10030)已在房间) and name nobody else by a title;
# alice's chat shows bob's entry line. Picture <shots>/enter-tips.png (bob's
# screen, then alice's). Henry's client then ends and leaves the room.
# Each picture holds bob's (carol's) screen on the left and alice's (helen's)
# on the right.
# Usage: two_members_e2e.sh <out folder> <shots folder> <source folder> vchat|songs|game|gifts|vote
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
# The lucky draw's seed is fixed: the gifts walk counts its wins.
e2e_start_service "$work/seed.json" "lucky_seed = 7"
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
e2e_step "the first client"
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
if [ "$walk" = gifts ]; then
  e2e_signs_into_room carol demo1003 10003 "$fail_picture"
else
  e2e_signs_into_room bob demo1002 10002 "$fail_picture"
fi
if [ "$walk" != vchat ]; then
  e2e_step "the second client"
  e2e_as b
  if [ "$walk" = songs ]; then
    # Alice's menus say where each entry shows (the reach ledger).
    e2e_start_xvfb
    # E2E_WM=1: with a window manager (openbox) on the display, for a walk by hand.
    [ "${E2E_WM:-0}" = 1 ] && e2e_start_wm
    inspector=$(e2e_free_port)
    e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_REACH_LEDGER="$work/ledger-b.txt"
  else
    e2e_start_own_client
  fi
  if [ "$walk" = vote ]; then
    e2e_signs_into_room helen demo1031 10031 "$fail_picture"
  else
    e2e_signs_into_room alice demo1001 10001 "$fail_picture"
  fi
fi

if [ "$walk" = vchat ]; then
  for who in a b; do
    e2e_as $who
    e2e_step "client $who greets henry by his title"
    e2e_wait_panes "大亨[亨利](10030)" "已在" || e2e_fail "$fail_picture" "client $who shows no 大亨 line for henry"
    # Nobody else is named by a title: not alice, a one-star host, nor bob.
    python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" --lacks "[爱丽丝](10001)" "[小波](10002)" "超亨" \
      "财主" "一星[" || e2e_fail "$fail_picture" "client $who shows a title line of somebody else"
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
# With openbox a frame comes up maximised: its user restores it first (the
# caption's second button from the right), so the places below are those of
# the frame's own size.
restore_frame() {
  local frame WIDTH=0
  [ "${E2E_WM:-0}" = 1 ] || return 0
  frame=$(e2e_main_window)
  eval "$(xdotool getwindowgeometry --shell "$frame" | grep '^WIDTH=')"
  [ "$WIDTH" -gt 1024 ] || return 0
  e2e_step "$1's frame restored to its own size"
  restored() { xdotool getwindowgeometry --shell "$frame" 2>/dev/null | grep -qx "WIDTH=1024"; }
  e2e_click_until "$frame" $((WIDTH - 50)) 17 restored || e2e_fail "$fail_picture" "$1's frame was not restored"
  e2e_settled "$frame" || true
}
e2e_as a
restore_frame bob
frame_offset

# Clicks, by the pointer, the element <selector> of the page whose address
# holds <page>, shown in <window> with its web view at (<vx>, <vy>): where
# the page has laid it out. False when the page has no such element.
click_in_page() {
  local page=$1 window=$2 vx=$3 vy=$4 selector=$5 at x y
  at=$(python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "$page" \
    "(function () { var e = document.querySelector('$selector'); if (!e) return '';
       var r = e.getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()" \
    2>/dev/null | sed '/^$/d' | tail -1)
  [ -n "$at" ] || { echo "no $selector laid out in $page"; return 1; }
  read -r x y <<<"$at"
  echo "clicking $selector at ($x, $y) of the page, ($((vx + x)), $((vy + y))) of window $window"
  xdotool mousemove --window "$window" $((vx + x)) $((vy + y)) sleep 0.2 click 1
}
page_says() { python3 "$src/scripts/lib/page_probe.py" eval "$inspector" "$1" "$2" >/dev/null 2>&1; }
e2e_step "bob hears of the second member's entry"
other_name=爱丽丝
[ "$walk" = vote ] && other_name=客服小海
alice_in() { python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" "$other_name" 2>/dev/null; }
# (In vchat she was in the room before him: his member list has her already.)
[ "$walk" = vchat ] || poll 10 alice_in || true
# The user menu of bob on alice, from its top: 给他送礼, 跟他聊天, 赠言道具,
# a separator, 点歌, 邀请游戏, 一对一视频 and, on a customer-service
# member, 客户评价 (entries 26 high, separators 6).
declare -A entry=([songs]=98 [game]=124 [vchat]=150 [vote]=176)
if [ "$walk" != gifts ]; then
  e2e_step "the user menu on alice's row"
  e2e_open_menu $((1000 + dx)) $((102 + dy)) || e2e_fail "$fail_picture" "no user menu on alice's row"
  e2e_menu_click 60 "${entry[$walk]}"
fi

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
    # The wishes typed at once land in the blessing box, and Enter there
    # sends the request as 发送 does.
    e2e_step "the wishes typed as the request opened, and Enter"
    poll 5 e2e_has_keyboard "$request" || e2e_fail "$fail_picture" "the song request did not take the keyboard"
    xdotool type --delay 30 "happy"
    xdotool key Return
    e2e_step "the request in alice's chat"
    e2e_as b
    e2e_wait_panes "小波(10002) 送给 您: 1 个 点歌娃娃" "点播歌曲《月亮代表我的心》，并送上祝福寄语【happy】" ||
      e2e_fail "$fail_picture" "the request and its song did not reach alice's chat"
    poll 10 grep -q "10002 gave 1 x gift 301 to 10001" "$work/service.log" ||
      e2e_fail "$fail_picture" "the service took no song request"
    e2e_as a
    e2e_wait_panes "送给" "点播歌曲《月亮代表我的心》" || e2e_fail "$fail_picture" "bob's room line shows no song"
    e2e_two_screens "$shots/songs.png"
    echo "bob requested alice's song from the user menu and it reached her; picture in $shots/songs.png"

    # Alice's own list: 我的歌单 (32950) of the menu on her own row, chosen
    # where the menu says it shows.
    e2e_as b
    restore_frame alice
    frame_offset
    ledger=$work/ledger-b.txt
    own_menu() {
      local row from
      for row in 102 122 142; do
        from=$(wc -l <"$ledger" 2>/dev/null || echo 0)
        e2e_open_menu $((1000 + dx)) $((row + dy)) || continue
        if e2e_menu_choose "$ledger" "$from" 32950 2>/dev/null; then return 0; fi
        xdotool key Escape
      done
      return 1
    }
    e2e_step "我的歌单 on alice's own row"
    own_menu || e2e_fail "$fail_picture" "no row's menu offered alice 我的歌单"
    own_list() { [ -n "$(xdotool search --all --onlyvisible --pid "$client" --name "^点歌单$" 2>/dev/null || true)" ]; }
    poll 15 own_list || e2e_fail "$fail_picture" "我的歌单 opened no song manager"
    manager=$(xdotool search --all --onlyvisible --pid "$client" --name "^点歌单$" | head -1)
    e2e_wait_painted "$manager" "alice's song manager"
    e2e_settled "$manager" || true
    adds() { grep -c "user 10001 adds song" "$work/service.log" || true; }
    refused() { grep -c "user 10001 adds a song of a name the list holds" "$work/service.log" || true; }
    songs_named() {
      python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM songs WHERE user_id = 10001 AND name = ?", (sys.argv[2],)).fetchone()[0])' \
        "$e2e_a_work/state.db" "$1"
    }
    # 添加歌曲 (65 x 23 at 79 and 65 pixels from the 400 x 400 dialog's
    # right and bottom edges), the name typed into its dialog's box, then
    # Enter (<key>).
    add_by_key() {
      local name=$1 key=$2 before dialog
      before=$(adds)
      e2e_step "添加歌曲 for $name"
      add_dialog() { dialog=$(xdotool search --all --onlyvisible --pid "$client" --name "^新增歌曲$" 2>/dev/null | head -1 || true); [ -n "$dialog" ]; }
      e2e_click_until "$manager" 353 346 add_dialog || e2e_fail "$fail_picture" "添加歌曲 opened no add dialog"
      e2e_wait_painted "$dialog" "the add dialog"
      # The box keeps the last name: emptied first.
      xdotool mousemove --window "$dialog" 165 61 click 1
      poll 5 e2e_has_keyboard "$dialog" || true
      xdotool key ctrl+a BackSpace
      e2e_type_into "$dialog" 72 52 186 18 "$name" || e2e_fail "$fail_picture" "the add dialog's box does not show $name"
      e2e_step "$key in the add dialog"
      xdotool key "$key"
      poll 10 eval '! add_dialog' || e2e_fail "$fail_picture" "$key did not close the add dialog"
      poll 15 eval '[ "$(adds)" -gt "$before" ]' || e2e_fail "$fail_picture" "$key added no song $name"
    }
    start_adds=$(adds)
    add_by_key "Moon River" Return
    add_by_key "Yesterday" KP_Enter
    # The second add was answered after anything a second send of the first
    # would have brought (one connection, in order).
    [ "$(adds)" = $((start_adds + 2)) ] || e2e_fail "$fail_picture" "the service added $(( $(adds) - start_adds )) songs for two names"
    [ "$(refused)" = 0 ] || e2e_fail "$fail_picture" "a name was sent twice (the service refused $(refused))"
    for name in "Moon River" "Yesterday"; do
      [ "$(songs_named "$name")" = 1 ] || e2e_fail "$fail_picture" "alice's list holds $name $(songs_named "$name") times"
    done
    e2e_settled "$manager" || true
    timeout 10 import -display "$display" -window "$manager" "$shots/songs-added.png"
    echo "alice added two songs with Enter and the keypad's Enter, each once; picture in $shots/songs-added.png"
    ;;
  game)
    e2e_step "the game center's game page"
    poll 20 e2e_shown "^游戏应用中心$" || e2e_fail "$fail_picture" "邀请游戏 opened no game center"
    center=$(xdotool search --all --onlyvisible --pid "$client" --name "^游戏应用中心$" | head -1)
    e2e_wait_painted "$center" "bob's game center"
    dice_offered() { page_says gamecenter.html "document.readyState === 'complete' && !!document.querySelector('a[href*=\"gameid=dice\"]')"; }
    poll 20 dice_offered || e2e_fail "$fail_picture" "the game center's page offers no 掷骰子"
    # 掷骰子 on the page (its web view at (4, 63) of the dialog), by the pointer.
    e2e_step "掷骰子 clicked"
    invited() { grep -q "user 10002 invites 10001 to a game" "$work/service.log"; }
    for _ in 1 2 3; do
      click_in_page gamecenter.html "$center" 4 63 'a[href*="gameid=dice"]' || true
      poll 10 invited && break
    done
    invited || e2e_fail "$fail_picture" "掷骰子 sent no invitation"
    e2e_wait_panes "发送邀请游戏请求" || e2e_fail "$fail_picture" "bob's chat does not say the invitation went"
    python3 "$src/orvexa/glue/tests_e2e/pane_text.py" "$inspector" --lacks "游戏不存在" ||
      e2e_fail "$fail_picture" "bob's chat says the dice game does not exist"
    e2e_step "alice's invitation list"
    e2e_as b
    poll 20 e2e_shown "^游戏应用中心$" || e2e_fail "$fail_picture" "alice's invitation list did not come up"
    center=$(xdotool search --onlyvisible --name "^游戏应用中心$" | head -1)
    e2e_wait_painted "$center" "the game center"
    sleep 0.5
    e2e_two_screens "$shots/gameinvite.png"
    # Bob types in another program of his meanwhile: his battle platform,
    # which the acceptance opens, must not take his keys.
    e2e_as a
    e2e_start_witness
    e2e_to_witness || e2e_fail "$fail_picture" "bob's other program did not take the keyboard"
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
    game_shown() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "/game/dice.html" "$@" 2>/dev/null; }
    poll 20 game_shown "骰子" "10002 对 10001" || e2e_fail "$fail_picture" "bob's game page did not load"
    e2e_as b
    poll 20 game_shown "骰子" "10001 对 10002" || e2e_fail "$fail_picture" "alice's game page did not load"
    # Bob throws the dice (the battle platform's web view at (3, 32)).
    e2e_as a
    e2e_step "bob throws the dice"
    battle=$(xdotool search --all --onlyvisible --pid "$client" --name "^游戏对战平台$" | head -1)
    [ -n "$battle" ] || e2e_fail "$fail_picture" "bob has no battle platform"
    e2e_wait_painted "$battle" "bob's battle platform"
    e2e_keys_stay_in_witness "$battle" "bob's battle platform" ||
      e2e_fail "$fail_picture" "bob's battle platform took the keys he typed in another program"
    e2e_end_witness
    thrown() { game_shown "您赢了" || game_shown "对方赢了" || game_shown "平局"; }
    for _ in 1 2 3; do
      click_in_page /game/dice.html "$battle" 3 32 '#roll' || true
      poll 5 thrown && break
    done
    thrown || e2e_fail "$fail_picture" "掷骰子 threw no dice"
    e2e_settled "$battle" || true
    e2e_two_screens "$shots/gameinvite-accepted.png"
    echo "bob invited alice to 掷骰子 from the user menu, she accepted and he threw; pictures in $shots/gameinvite.png, gameinvite-accepted.png"
    ;;
  gifts)
    # Carol's gift panel, placed from her main frame's corner: the group tabs
    # along its top (33 apart from its left edge P + 5), the strip's arrows
    # at its right end, the grid's cells (46 x 50, five a row) below.
    e2e_as a
    main=$(e2e_main_window)
    X=128 Y=30 WIDTH=1024 HEIGHT=740
    eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
    P=$((X + WIDTH - 247))
    click_at() { xdotool mousemove "$1" "$2" sleep 0.3 click 1; }
    grid_drawn() { e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true; }
    tab() { click_at $((P + 21 + 33 * $1)) $((Y + 355)); }  # the n-th tab shown
    next_tab() { click_at $((P + 241)) $((Y + 355)); }
    cell() { click_at $((P + 24 + 46 * ($1 % 5))) $((Y + 393 + 50 * ($1 / 5))); }
    windows() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | sort; }
    size_of() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
    new=""
    came_up() { e2e_large_window_came "$before"; }

    # 游戏, the eighth tab, comes in as the sixth shown after two steps of
    # the strip; 骰子 (its second gift, for members) opens its game page in
    # the lobby's tab.
    e2e_step "骰子 under 游戏"
    next_tab
    next_tab
    tab 5
    grid_drawn
    cell 1
    dice_page() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" /game/dice.html "骰子" >/dev/null 2>&1; }
    poll 20 dice_page || e2e_fail "$fail_picture" "骰子 under 游戏 opened no game page"
    e2e_settled "$main" 200 100 600 300 || true
    timeout 10 import -display "$display" -window root "$shots/gift-dice.png"
    e2e_step "the room's tab again"
    click_at $((X + 385)) $((Y + 16))
    grid_drawn

    # 群刷, the ninth tab, one step on; its gift opens the group gift dialog.
    e2e_step "群刷 and its group gift dialog"
    next_tab
    tab 5
    grid_drawn
    group=""
    for _ in 1 2; do
      before=$(windows)
      cell 0
      poll 5 came_up && { group=$new; break; }
    done
    [ -n "$group" ] || e2e_fail "$fail_picture" "群刷's gift opened no group gift dialog"
    e2e_wait_painted "$group" "the group gift dialog"
    timeout 10 import -display "$display" -window root "$shots/gift-group.png"
    xdotool mousemove --window "$group" $(($(size_of "$group" WIDTH) - 43)) $(($(size_of "$group" HEIGHT) - 20)) click 1
    group_closed() { ! windows | grep -qx "$group"; }
    poll 5 group_closed || e2e_fail "$fail_picture" "the group gift dialog did not close on 取消"

    # 全场 (the seventh tab, the fourth shown now): 全场鲜花 and 房间礼炮, each
    # after the question's 确定.
    send_to_all() {
      local index=$1 id=$2 box
      tab 3
      grid_drawn
      cell "$index"
      # The question is the client's message box (the site's notice in the
      # screen's corner may bear the same title).
      box_up() { box=$(e2e_notice); [ -n "$box" ]; }
      poll 10 box_up || e2e_fail "$fail_picture" "gift $id asked no question"
      e2e_wait_painted "$box" "the question"
      e2e_click_until "$box" 212 134 eval '! box_up' || e2e_fail "$fail_picture" "确定 did not answer the question"
      poll 15 grep -q "10003 gave [0-9]* x gift $id to 2001" "$work/service.log" ||
        e2e_fail "$fail_picture" "the service did not charge gift $id"
    }
    e2e_step "全场鲜花 for every member"
    send_to_all 0 801
    e2e_step "全场鲜花's lines for alice and carol"
    e2e_as b
    e2e_wait_panes "卡罗尔(10003)" "全场鲜花" || e2e_fail "$fail_picture" "alice saw no line of 全场鲜花"
    e2e_as a
    e2e_wait_panes "全场鲜花" || e2e_fail "$fail_picture" "carol saw no line of her 全场鲜花"
    e2e_step "房间礼炮 for the room"
    send_to_all 1 802
    e2e_as b
    e2e_wait_panes "房间礼炮" "星光大道" || e2e_fail "$fail_picture" "alice saw no line of 房间礼炮"
    e2e_as a
    e2e_wait_panes "房间礼炮" || e2e_fail "$fail_picture" "carol saw no line of her 房间礼炮"
    e2e_settled "$main" || true
    e2e_two_screens "$shots/gift-all.png"

    # Alice sends carol (the first row of her member list, chosen by a
    # double click) 幸运草 (the 幸运 tab's seventh gift) a hundred times, one
    # at a time: some sends win, most do not, and her coins end lower. (The
    # service draws with a fixed seed here, so the run is the same each
    # time.)
    e2e_step "alice's hundred 幸运草"
    e2e_as b
    main=$(e2e_main_window)
    X=128 Y=30 WIDTH=1024 HEIGHT=740
    eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
    P=$((X + WIDTH - 247)) dx=$((X - 128)) dy=$((Y - 30))
    coins() {
      python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT coins FROM accounts WHERE id = 10001").fetchone()[0])' \
        "$e2e_a_work/state.db"
    }
    started=$(coins)
    xdotool mousemove $((1000 + dx)) $((102 + dy)) sleep 0.3 click --repeat 2 --delay 80 1
    tab 2
    grid_drawn
    sends() { grep -c "10001 gave 1 x gift 2002 to 10003" "$work/service.log" || true; }
    xdotool mousemove $((P + 24 + 46)) $((Y + 443)) sleep 0.5
    # Clicks further apart than a double click's time, each its own send.
    for _ in 1 2 3 4 5; do
      left=$((100 - $(sends)))
      [ "$left" -gt 0 ] || break
      xdotool click --repeat "$left" --delay 450 1
      poll 10 eval '[ "$(sends)" -ge 100 ]' && break
    done
    [ "$(sends)" = 100 ] || e2e_fail "$fail_picture" "alice's clicks sent $(sends) 幸运草, not 100"
    wins=$(grep -c "user 10001 won [0-9]* times with" "$work/service.log" || true)
    losses=$(grep -c "user 10001 won nothing with 1 x gift 2002" "$work/service.log" || true)
    ended=$(coins)
    echo "幸运草 x 100: $wins sends won, $losses won nothing; alice's coins $started -> $ended"
    [ "$wins" -gt 0 ] && [ "$losses" -gt "$wins" ] || e2e_fail "$fail_picture" "the draw did not give some wins and more losses"
    [ "$ended" -lt "$started" ] || e2e_fail "$fail_picture" "alice's coins did not end lower"
    e2e_wait_panes "幸运草" || e2e_fail "$fail_picture" "alice's panes show no 幸运草"
    timeout 10 import -display "$display" -window root "$shots/gift-lucky.png"
    echo "carol sent 骰子, opened 群刷 and gave 全场鲜花 and 房间礼炮; alice sent 幸运草 a hundred times; pictures in $shots/gift-dice.png, gift-group.png, gift-all.png, gift-lucky.png"
    ;;
  vote)
    e2e_step "the rating window"
    poll 15 e2e_shown "^客户评价$" || e2e_fail "$fail_picture" "客户评价 opened no rating window"
    vote=$(xdotool search --onlyvisible --name "^客户评价$" | head -1)
    e2e_wait_painted "$vote" "the rating window"
    vote_page() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "/roomweb/vote.html" "$@" 2>/dev/null; }
    poll 20 vote_page "请为本次服务打分" "提交" || e2e_fail "$fail_picture" "the rating page did not load"
    grep -q "no session for /roomweb/vote.html" "$work/service.log" &&
      e2e_fail "$fail_picture" "the rating page was refused: no session in its address"
    # The best score and 提交, by the pointer (the page's view at (1, 32)).
    e2e_step "非常满意 chosen"
    best_chosen() { page_says /roomweb/vote.html "document.querySelector('input[value=\"4\"]').checked"; }
    for _ in 1 2 3; do
      click_in_page /roomweb/vote.html "$vote" 1 32 '#score4' || true
      poll 5 best_chosen && break
    done
    best_chosen || e2e_fail "$fail_picture" "the rating page's best score could not be chosen"
    e2e_settled "$vote" || true
    e2e_two_screens "$shots/vote.png"
    e2e_step "提交"
    click_in_page /roomweb/vote.html "$vote" 1 32 '#submit' || e2e_fail "$fail_picture" "the rating page has no 提交"
    vote_closed() { ! e2e_shown "^客户评价$"; }
    poll 15 vote_closed || e2e_fail "$fail_picture" "提交 did not close the rating window"
    grep -q "rating: user 10002 rates customer service 10031 with 4" "$work/service.log" ||
      e2e_fail "$fail_picture" "the window closed but the service kept no rating"
    kept=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM service_ratings WHERE rater_id = 10002 AND rated_id = 10031 AND score = 4").fetchone()[0])' \
      "$work/state.db")
    [ "$kept" = 1 ] || e2e_fail "$fail_picture" "the service keeps $kept ratings of bob for helen"

    # 娱乐中心 from the public view's 功能 button (shown while the pointer is
    # over the view; it takes a click once it shows its hover face), at
    # (574, 113) from the main frame's corner.
    e2e_step "the room menu from 功能"
    main=$(e2e_main_window)
    hover_click() {
      e2e_until_changed 3 "$main" $((574 - 20)) $((113 - 12)) 40 24 "the hover face of 功能" \
        xdotool mousemove --window "$main" 574 113 || true
      xdotool click 1
    }
    before=$(e2e_client_windows)
    hover_click
    e2e_wait_new_window "$before" 10 "the room menu" menu || { hover_click; e2e_wait_new_window "$before" 10 "the room menu" menu; } ||
      e2e_fail "$fail_picture" "功能 opened no room menu"
    menu=$popup
    # Up from no entry is the menu's last entry, 娱乐中心.
    e2e_until_window_changed 5 "$menu" "娱乐中心 chosen in the room menu" xdotool key Up ||
      e2e_fail "$fail_picture" "the room menu did not take Up"
    xdotool key Return
    e2e_step "the entertainment centre"
    poll 20 e2e_shown "^娱乐中心$" || e2e_fail "$fail_picture" "娱乐中心 did not open"
    center_loaded() { python3 "$src/lobby/tests_e2e/card_page_text.py" "$inspector" "/roomweb/center.html" "幸运转盘" 2>/dev/null; }
    poll 20 center_loaded || e2e_fail "$fail_picture" "the entertainment centre's page did not load"
    e2e_step "幸运转盘 in the entertainment centre"
    python3 "$src/scripts/reach/page_click.py" "$inspector" "/roomweb/center.html" "gname=" ||
      e2e_fail "$fail_picture" "the entertainment centre has no game link"
    poll 20 e2e_shown "^幸运转盘$" || e2e_fail "$fail_picture" "the game's window is not captioned 幸运转盘"
    game=$(xdotool search --onlyvisible --name "^幸运转盘$" | head -1)
    e2e_wait_painted "$game" "the game's window"
    e2e_settled "$game" || true
    e2e_two_screens "$shots/luckywheel.png"
    echo "bob rated helen from the user menu and opened 幸运转盘 from 娱乐中心; pictures in $shots/vote.png, luckywheel.png"
    ;;
  *)
    echo "unknown walk $walk"
    exit 2
    ;;
esac
