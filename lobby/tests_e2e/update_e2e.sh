#!/usr/bin/env bash
# End to end: the client's updates against the local service, in the real
# morvia under a virtual display. The service serves the signed packages the
# build made (update_root); the client runs from its own copy of the program
# folder (hard links), which is the installation the update goes into.
#   good:     after alice's sign-in the update is offered ("提示" with the
#             prompt, kept as <shots>/update.png); 确定 installs it through
#             our installer (update-note.txt appears in the installation,
#             and its version record names 9.9.9.9), and the resource
#             package is unpacked and its version recorded. Then the update
#             runs to its end: alice quits (the close button, 退出大厅) and
#             starts the client again, which now runs as 9.9.9.9: after her
#             sign-in the what's-new prompt announces the update
#             (<shots>/update-whatsnew.png) and no update is offered; its
#             我知道了 closes it. At the start after that neither the prompt
#             nor an offer comes.
#   good-wm:  the same with a window manager (openbox) on the display.
#   tampered: every package was changed after it was signed: each is
#             refused, deleted and reported (<shots>/update-refused.png);
#             nothing is installed or unpacked.
#   app:      a small-app node of the room tree downloads the game browser
#             (descriptor, setup program, its signature; the download dialog
#             with its progress bar in <shots>/app-download.png), installs it and
#             starts it with the game, its parameters on its standard input;
#             the game browser's window comes up and the lobby watches it
#             (<shots>/game-window.png) until its 退出游戏 closes it.
#   app-tampered: the setup program was changed after it was signed (its MD5,
#             published by the same server, matches): it never runs.
#   app-older: a newer game browser (3.2.0.0) than the signed one offered
#             (3.1.0.0) is installed: the offer is refused, the installed
#             one is kept and starts (<shots>/app-older-refused.png).
#   game:     a downloadable game's node (kind 3) opens the game setup
#             dialog ("您还未安装该游戏", <shots>/gamesetup.png); its ×
#             closes it and the node opens it again; its button
#             downloads (paced as the shipped settings pace it: the progress
#             bar in <shots>/download.png), verifies and runs the game's
#             setup, and the game client starts with its account from the
#             service, the password on its standard input; the setup
#             recorded the game's folder, so the node once more starts the
#             game without a second installation. The installation
#             carries a partner's name: the client's partner report at its
#             start is accepted by the service.
#   game-tampered: the package under the game's name is the game browser's
#             setup with its own signature: refused (its signature names
#             another package), deleted, nothing installed; the dialog stays
#             (<shots>/gamesetup-refused.png).
#   game-again: with a client update offered too (declined at each
#             sign-in), the game is installed as above; then the user
#             changes the account (the main frame's close button, 更换用户),
#             signs in again while the updater downloads once more (the
#             update is offered once a run, so not asked again), and
#             presses 应用 in 个人设置: the client lives on, and 应用
#             downloads no setup package again.
# Usage: update_e2e.sh <out folder> <shots folder> <source folder> <packages folder> good|good-wm|tampered|app|app-tampered|app-older|game|game-tampered|game-again
# Exit 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -euo pipefail
out=$1
shots=$2
src=$3
packages=$4
mode=$5
built=$out
source "$src/scripts/lib/e2e-common.sh"
e2e_require Xvfb xdotool import convert
[ -f "$packages/setup.xml" ] || { echo "no update packages in $packages"; exit 1; }
e2e_workdir "update-$mode"
# The installation: the program folder's files, hard-linked (a copy where
# links cannot be made); the installer replaces files by renaming, so the
# build's own files are never written.
# A folder of its own around it: downloaded games install beside the
# program folder.
appbase=$(mktemp -d "$out/../e2e-app-XXXXXX")
app="$appbase/program"
mkdir -p "$app"
trap 'e2e_exit_status=$?; rm -rf "$appbase"; e2e_cleanup' EXIT
cp -al "$out/." "$app/" 2>/dev/null || cp -a "$out/." "$app/"
rm -f "$app/update-note.txt"
case "$mode" in
  app* | game*)
    # The shipped hall's small-app node (kind 2, "幸运转盘") and downloadable
    # game's node (kind 3, "棋牌游戏"), the fifth and sixth top-level rows.
    # The walks (app, game) keep the shipped pace of the downloads (longer
    # on a slow machine, where a picture takes longer too); the others
    # download at once.
    shipped_pace=$(sed -n 's/^download_pace_ms *= *//p' "$src/service/data/local.conf")
    pace=("download_pace_ms = $((${shipped_pace:-0} * e2e_slow))")
    case "$mode" in app | game) ;; *) pace=("download_pace_ms = 0") ;; esac
    if [ "$mode" = game-again ]; then
      e2e_start_service "$src/service/data/seed.json" "download_root = $packages/download" "update_root = $packages" \
        "${pace[@]}"
    else
      e2e_start_service "$src/service/data/seed.json" "download_root = $packages/download" ${pace[@]+"${pace[@]}"}
    fi
    http=$(sed -n 's/^http=//p' "$work/ports")
    # The installation's site file names this service's download folder
    # (sed -i writes a new file: the build's own stays as it is).
    sed -i "s|^downloadurl=.*|downloadurl=http://127.0.0.1:$http/download/|" "$app/resources/app.ini"
    # Its web domain is this service's too, as the shipped one is the shipped
    # service's: the partner report, sent before the site query answers,
    # goes there.
    sed -i "s|^domain=.*|domain=127.0.0.1:$http|" "$app/resources/app.ini"
    ;;
  *)
    e2e_start_service "$src/service/data/seed.json" "update_root = $packages"
    ;;
esac
out=$app
e2e_start_xvfb
if [ "$mode" = good-wm ]; then
  e2e_start_wm || { echo "the window manager did not start"; exit 1; }
  mode=good
  wm=1
fi
mkdir -p "$work/xdg"
if [ "$mode" = game ]; then
  # A partner's installation: its installer left the partner's names under
  # the site's key, which the client reports once at its start.
  mkdir -p "$work/home/config/morvia"
  printf '%s\n' '["HKCU\\SOFTWARE\\morvia\\local"]' '"partnername"=sz:"e2e_channel"' '"setupname"=sz:"e2e_setup"' \
    >"$work/home/config/morvia/registry.ini"
fi
e2e_start_client XDG_DATA_HOME="$work/xdg"

fail() {
  timeout 10 import -display "$display" -window root "$shots/e2e-update-failed.png" 2>/dev/null || true
  echo "$1"; tail -40 "$work/morvia.log"; tail -20 "$work/service.log"
  grep -rh "qnupdate\|update:" "$work/home" 2>/dev/null | tail -20 || true
  for w in $(xdotool search --name "." 2>/dev/null); do echo "window $w: $(xdotool getwindowname "$w" 2>/dev/null)"; done
  exit 1
}

e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login alice demo1001
signed_in() { [ -z "$(xdotool search --onlyvisible --name "^登录" 2>/dev/null || true)" ]; }
# The frame takes the account into its title just after the login dialog
# goes: waited for, not looked up once.
main=""
main_titled() {
  main=$(xdotool search --onlyvisible --name " - 10001$" 2>/dev/null | head -1 || true)
  [ -n "$main" ]
}

notice() { e2e_notice; }
box=""
notice_up() { box=$(notice || true); [ -n "$box" ]; }
box_gone() { ! notice >/dev/null; }
# Answers the box with its left (确定, 是) or right (取消, 否) button.
answer_notice() {
  local x=$1
  for _ in 1 2 3; do
    notice_up || return 0
    xdotool mousemove --window "$box" "$x" 133 click 1
    poll 5 box_gone && return 0
  done
  fail "the notice did not close"
}
# The updater's lines in the client's logs.
update_downloads() { grep -rh "qnupdate: setup: package .* downloaded and verified" "$work/home" 2>/dev/null | wc -l; }

if [ "${mode#game}" != "$mode" ]; then
  if [ "$mode" = game ]; then
    e2e_step "the partner report accepted"
    poll 20 grep -q 'partner report: channel "e2e_channel"' \
      "$work/service.log" || fail "the partner report did not reach the service"
    ! grep -q "partner report not accepted" "$work/morvia.log" || fail "the client says the partner report was refused"
  fi
  e2e_step "the sign-in"
  poll 30 signed_in || true
  poll 10 main_titled || fail "no main window after the sign-in"
  if [ "$mode" = game-again ]; then
    e2e_step "the update offered after the first sign-in"
    poll 40 notice_up || fail "no update notice after the first sign-in"
    answer_notice 296  # 取消
  fi
  e2e_open_game_setup "$main" || fail "the game's node opened no setup dialog"
  e2e_settled "$setup" || true
  import -display "$display" -window root "$shots/gamesetup.png" || true
  if [ "$mode" = game ]; then
    # Its × (30 x 30, 33 from the right edge) closes it through the lobby:
    # the node then opens it again.
    e2e_step "the setup dialog's ×"
    setup_gone() { ! e2e_shown "^kvgame$"; }
    e2e_click_until "$setup" 408 17 setup_gone || fail "the setup dialog's × did not close it"
    e2e_open_game_setup "$main" || fail "after its ×, the game's node opened no setup dialog"
    e2e_wait_painted "$setup" "the setup dialog opened again"
    e2e_game_download_shown || fail "立即安装 showed no progress bar"
    # The descriptor and the signature come first; then the bar fills.
    e2e_until_changed 20 "$setup" 62 206 300 16 "the download's progress bar filling" true || true
    import -display "$display" -window root "$shots/download.png" || true
    e2e_shown "^kvgame$" || fail "the download was over before its progress could be seen"
  else
    e2e_click_game_install
  fi
  if [ "$mode" = game-tampered ]; then
    # The package under the game's name is the game browser's signed setup:
    # its signature is not the game's, so it is deleted and never run, and
    # the dialog stays with its failure.
    e2e_step "the other package refused"
    poll 60 grep -q "signature check failed, the file is deleted" "$work/morvia.log" ||
      fail "the game browser's package offered as the game's was not refused"
    e2e_shown "^kvgame$" || fail "the setup dialog went after a refused package"
    e2e_settled "$setup" || true
    import -display "$display" -window root "$shots/gamesetup-refused.png" || true
    [ -z "$(find "$appbase" -path "$appbase/program" -prune -o -type f -print 2>/dev/null)" ] ||
      fail "a refused package installed something: $(find "$appbase" -path "$appbase/program" -prune -o -type f -print)"
    [ ! -e "$work/home/config/Norrel/morvia/local/game" ] || fail "the refused package was kept"
    kill -0 "$client" 2>/dev/null || fail "the client ended"
    echo "the game browser's package offered as the game's was refused and nothing installed"
    exit 0
  fi
  e2e_step "the game installed and started"
  launched="$appbase/Game/kvgame/launched.txt"
  poll 60 test -s "$launched" || fail "the game was not installed and started"
  poll 10 grep -q "password on input" "$launched" || fail "the game client got no password on its input"
  grep -q -- "--id kv10001 --sessionid [0-9a-f]\{32\} --siteid hrzn" "$launched" || fail "the game client's arguments: $(cat "$launched")"
  echo "the game was downloaded, verified, installed and started with its account"
  if [ "$mode" = game ]; then
    # The game's setup recorded where it installed the game, which the lobby
    # reads: the node now starts the game without offering it again.
    e2e_step "the installed game's folder recorded"
    grep -qF '"InstallPath"=sz:"'"$(realpath "$appbase")/Game/kvgame"'"' "$work/home/config/morvia/registry.ini" ||
      fail "the game's setup recorded no folder: $(grep -A2 -i kvgame "$work/home/config/morvia/registry.ini")"
    e2e_step "the installed game from its node"
    poll 10 setup_gone || fail "the setup dialog stayed after the installation"
    rm -f "$launched"
    xdotool windowraise "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 62 362 click 1
    poll 30 test -s "$launched" || fail "the installed game did not start from its node"
    ! e2e_shown "^kvgame$" || fail "the installed game was offered for installation again"
    grep -q -- "--id kv10001" "$launched" || fail "the game client's arguments: $(cat "$launched")"
    import -display "$display" -window root "$shots/game-installed-again.png" || true
    echo "the installed game started from its node without a second installation"
  fi
  [ "$mode" = game-again ] || exit 0

  # Another account: the close button (the first from the right, 30 wide,
  # 5 from the edge), 更换用户 in the prompt, 是 in the question.
  e2e_step "the exit prompt from the close button"
  exit_prompt() { xdotool search --onlyvisible --name "^关闭提示$" 2>/dev/null | head -1 || true; }
  prompt=""
  prompt_up() { prompt=$(exit_prompt); [ -n "$prompt" ]; }
  eval "$(xdotool getwindowgeometry --shell "$main")"
  e2e_click_until "$main" $((WIDTH - 20)) 17 prompt_up || fail "the close button opened no exit prompt"
  e2e_step "更换用户 and its question"
  e2e_click_until "$prompt" 74 134 notice_up || fail "更换用户 asked nothing"
  answer_notice 210  # 是
  downloads=$(update_downloads)
  signed=$(grep -c "login: user 10001 signed in" "$work/service.log" || true)
  e2e_find_login_dialog
  [ -n "$dialog" ] || fail "the login dialog did not come back for another account"
  e2e_type_login alice demo1001
  e2e_step "the second sign-in"
  signed_again() { [ "$(grep -c "login: user 10001 signed in" "$work/service.log" || true)" -gt "$signed" ]; }
  poll 30 signed_again || fail "the second sign-in did not reach the service"
  # The updater downloads the client package again after this answer; the
  # game's downloader, long gone, must not be called back by it.
  e2e_step "the updater's download after the second sign-in"
  downloaded_again() { [ "$(update_downloads)" -gt "$downloads" ]; }
  poll 40 downloaded_again || fail "the updater did not run after the second sign-in"
  # The update was offered once this run; it is not asked again.
  kill -0 "$client" 2>/dev/null || fail "the client ended after the second sign-in"

  # 应用 in 个人设置 (opened from the system settings' 个人设置 button).
  e2e_step "个人设置 from the system settings"
  visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true; }
  settings="" personal=""
  settings_up() { settings=$(visible "系统设置"); [ -n "$settings" ]; }
  personal_up() { personal=$(visible "个人设置"); [ -n "$personal" ]; }
  main=$(e2e_main_window)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  e2e_click_until "$main" $((WIDTH - 140)) 17 settings_up || fail "the settings button opened no system settings"
  e2e_wait_painted "$settings" "the system settings"
  e2e_click_until "$settings" 58 358 personal_up || fail "个人设置 opened no personal settings"
  xdotool windowraise "$personal" 2>/dev/null || true
  e2e_wait_painted "$personal" "the personal settings"
  downloads=$(update_downloads)
  e2e_step "应用 saves the profile"
  applied() { grep -q "login: user 10001 changed the profile" "$work/service.log"; }
  e2e_click_until "$personal" 422 359 applied || fail "应用 saved no profile"
  import -display "$display" -window root "$shots/game-again-apply.png" || true
  # Any second download would follow the answer at once, as after a sign-in.
  e2e_step "no download after 应用"
  poll 10 downloaded_again && fail "应用 downloaded the setup package again"
  kill -0 "$client" 2>/dev/null || fail "the client ended after 应用"
  echo "game installed, signed in again and 应用 pressed: no crash, no second download"
  exit 0
fi

apps="$work/home/config/Norrel/morvia/Tiqapps/quillet"
if [ "${mode#app}" != "$mode" ]; then
  if [ "$mode" = app-older ]; then
    # A newer game browser than the one offered is installed already: the
    # offered (signed, older) one must not replace it, and the installed
    # one starts.
    mkdir -p "$apps"
    cp "$built/../standins/Quillet" "$apps/Quillet.exe"
    printf '<version ver="3.2.0.0"/>' >"$apps/ver.xml"
  fi
  e2e_step "the sign-in"
  poll 30 signed_in || true
  poll 10 main_titled || fail "no main window after the sign-in"
  e2e_step "the game browser from the small-app node"
  # The fifth top-level row of the tree: rows are 35 high, the second
  # ("热门推荐") at 222 below the frame's top, as the sign-in run finds it.
  # The download dialog (the site's name as its title) with its progress
  # bar while the game browser comes.
  download_shown() { e2e_shown "^本地视频秀$"; }
  for _ in 1 2 3; do
    xdotool mousemove --window "$main" 62 327 click 1
    if [ "$mode" = app-older ]; then
      poll 30 test -s "$apps/launched.txt" && break
    elif [ "$mode" = app ]; then
      if poll 10 download_shown; then
        # Its bar (490 x 12 at (20, 95)) once it moves.
        dialog=$(xdotool search --onlyvisible --name "^本地视频秀$" | head -1)
        e2e_until_changed 10 "$dialog" 20 95 490 12 "the download's progress bar filling" true || true
        import -display "$display" -window root "$shots/app-download.png" || true
      fi
      poll 30 test -s "$apps/launched.txt" && break
    else
      # The client deletes a download that fails its check and logs it.
      poll 10 grep -q "signature check failed, the file is deleted" "$work/morvia.log" && break
    fi
  done
  if [ "$mode" = app-older ]; then
    [ -s "$apps/launched.txt" ] || fail "the installed game browser was not started"
    grep -q "GAMENAME=幸运转盘;.*UIN=10001;ROOMID=490" "$apps/launched.txt" || fail "the parameters are not the game's"
    grep -q "refused: older than the installed 3.2.0.0" "$work/morvia.log" ||
      fail "the older game browser offered was not refused"
    grep -q 'ver="3.2.0.0"' "$apps/ver.xml" || fail "the installed game browser's version changed"
    cmp -s "$built/../standins/Quillet" "$apps/Quillet.exe" || fail "the installed game browser was replaced"
    import -display "$display" -window root "$shots/app-older-refused.png" || true
    echo "the older game browser offered was refused and the newer one installed started"
  elif [ "$mode" = app ]; then
    [ -s "$apps/launched.txt" ] || fail "the game browser was not installed and started"
    grep -q "^GAMEURL=http://127.0.0.1:$http/games/lucky.html" "$apps/launched.txt" || fail "the game's address was not given"
    grep -q "GAMENAME=幸运转盘;.*UIN=10001;ROOMID=490" "$apps/launched.txt" || fail "the parameters are not the game's"
    grep -q 'ver="3.1.0.0"' "$apps/ver.xml" || fail "the game browser's version was not recorded"
    ! pgrep -u "$(id -u)" -f "sessionId" >/dev/null || fail "a command line carries the session key"
    echo "the game browser was downloaded, verified, installed and started with the game"
    # The game browser, another program, opens its game window and tells
    # the lobby to watch it; once the window is gone the lobby's watch ends.
    e2e_step "the game window watched by the lobby"
    game=""
    game_up() { game=$(xdotool search --onlyvisible --name "^Quillet - 幸运转盘$" 2>/dev/null | head -1 || true); [ -n "$game" ]; }
    poll 20 game_up || fail "the game browser showed no game window"
    watched() { grep -q "lobby: watching the game window" "$work/morvia.log"; }
    poll 20 watched || fail "the lobby was not told to watch the game window"
    e2e_wait_painted "$game" "the game window"
    xdotool windowraise "$game" 2>/dev/null || true
    import -display "$display" -window root "$shots/game-window.png" || true
    # The node once more while the game runs (its download is over): the
    # running game is told to end (2230) and the game comes anew, in front.
    e2e_step "the small-app node again while its game runs"
    xdotool windowraise "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 62 327 click 1
    # (The new game's window may take the old one's X id: the logs tell.)
    ended() { grep -q "quillet: the lobby ends the game" "$work/morvia.log"; }
    poll 20 ended || fail "the game that ran was not told to end"
    watched_again() { [ "$(grep -c "lobby: watching the game window" "$work/morvia.log")" -ge 2 ]; }
    poll 30 watched_again || fail "a second start of the running game showed no game window to watch"
    poll 20 game_up || fail "the new game window is not shown"
    e2e_wait_painted "$game" "the new game window"
    import -display "$display" -window root "$shots/game-again-front.png" || true
    e2e_step "退出游戏: the lobby's watch ends"
    unwatched() { grep -q "lobby: the game window [0-9a-f]* is gone" "$work/morvia.log"; }
    # 退出游戏, the button along the bottom of the 480 x 300 window.
    e2e_click_until "$game" 240 278 unwatched || fail "the lobby went on watching a closed game window"
    ! game_up || fail "the game window stayed after 退出游戏"
    kill -0 "$client" 2>/dev/null || fail "the client ended"
    echo "the lobby watched the game browser's window until it closed"
  else
    grep -q "signature check failed, the file is deleted" "$work/morvia.log" ||
      fail "the tampered setup program's download was not refused"
    [ ! -e "$apps/Quillet.exe" ] || fail "a tampered setup program was run"
    [ ! -e "$work/home/config/Norrel/morvia/local/app/QuilletSetup.exe" ] || fail "the tampered setup program was kept"
    kill -0 "$client" 2>/dev/null || fail "the client ended"
    echo "the tampered setup program was refused and deleted"
  fi
  exit 0
fi

# The update at its end: the client quit from its exit prompt (the close
# button, the first from the right, 30 wide, 5 from the edge; 退出大厅, the
# prompt's third picture button) and its process gone.
quit_client() {
  e2e_step "the client quit from the exit prompt"
  local WINDOW X Y WIDTH HEIGHT SCREEN exit_prompt=""
  prompt_up() {
    exit_prompt=$(xdotool search --all --onlyvisible --pid "$client" --name "^关闭提示$" 2>/dev/null | head -1 || true)
    [ -n "$exit_prompt" ]
  }
  main=$(e2e_main_window)
  [ -n "$main" ] || fail "no main window to quit from"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool windowraise "$main" 2>/dev/null || true
  e2e_click_until "$main" $((WIDTH - 20)) 17 prompt_up || fail "the close button opened no exit prompt"
  e2e_wait_painted "$exit_prompt" "the exit prompt"
  client_ended() {
    local stat
    stat=$(ps -o stat= -p "$client" 2>/dev/null || true)
    [ -z "$stat" ] || [[ "$stat" == Z* ]]
  }
  e2e_click_until "$exit_prompt" 282 134 client_ended || fail "退出大厅 did not end the client"
  wait "$client" 2>/dev/null || true
  # Its log is kept beside the next one's (a sanitizer's report in any log
  # of the run fails it).
  starts=$((${starts:-0} + 1))
  mv "$work/morvia.log" "$work/morvia-start$starts.log"
}
# The client started again on the same home, alice signed in.
start_again() {
  checks_before=$(no_update_lines)
  e2e_start_client XDG_DATA_HOME="$work/xdg"
  e2e_find_login_dialog
  [ -n "$dialog" ] || fail "the login dialog did not come up again"
  e2e_type_login alice demo1001
  e2e_step "the sign-in after the start again"
  poll 30 main_titled || fail "no main window after the sign-in"
}
# The updater's answer for the client at this start: the version offered is
# the one running. It follows the sign-in, after which a prompt or an offer
# would have come.
no_update_lines() { { grep -rh 'qnupdate: no update available for "setup" (9.9.9.9)' "$work/home" 2>/dev/null || true; } | wc -l; }
checked_again() {
  e2e_step "the updater's check of the client after the sign-in"
  checked() { [ "$(no_update_lines)" -gt "$checks_before" ]; }
  poll 40 checked || fail "the updater did not find the running client up to date"
}
# The what's-new prompt: the client's window of the prompt's 270 x 145
# picture; sets $prompt.
whatsnew_shown() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ "${WIDTH:-0}x${HEIGHT:-0}" = "270x145" ] && { prompt=$w; return 0; }
  done
  return 1
}

e2e_step "the update notice"
poll 40 notice_up || fail "no update notice within $((40 * e2e_slow)) s of the sign-in"
state="$work/home/config/Norrel/qnupdate/local"

if [ "$mode" = good ]; then
  # The verified package waits for the answer.
  [ -f "$state/setup.7z" ] || fail "the prompt came without a downloaded package"
  e2e_settled "$box" || true
  import -display "$display" -window root "$shots/update.png"
  # 确定: the left one of the box's two answer buttons. The box closes on
  # it; the box is raised first (without a window manager nothing keeps it
  # above the main frame), and a click that did not reach it is made again.
  e2e_step "the update notice answered"
  for _ in 1 2 3; do
    notice >/dev/null || break
    xdotool mousemove --window "$box" 210 133 click 1
    poll 5 box_gone && break
  done
  box_gone || fail "确定 did not close the update notice"
  e2e_step "the update installed"
  poll 60 test -f "$app/update-note.txt" || fail "the update was not installed"
  [ "$(cat "$app/update-note.txt")" = "morvia 9.9.9.9" ] || fail "the installed note is not the package's"
  poll 20 test -f "$work/home/config/Norrel/morvia/local/resdata/notice/update.txt" ||
    fail "the resource package was not unpacked"
  poll 20 grep -q '"curversion"=sz:"2"' "$work/home/config/morvia/registry.ini" || fail "the resource version was not recorded"
  # The updater removes the package once the installer has ended, which is
  # after the installer wrote the files checked above.
  e2e_step "the installed package removed"
  poll 20 test ! -e "$state/setup.7z" || fail "the installed package was kept"
  echo "update offered, verified and installed; picture in $shots/update.png"

  # The installation's record names the version installed, the client's own
  # start recorded the version it ran as; then alice quits as a user does.
  e2e_step "the installed version recorded"
  grep -q '<version ver="9.9.9.9"' "$app/ver.xml" || fail "the update recorded no version: $(cat "$app/ver.xml")"
  registry="$work/home/config/morvia/registry.ini"
  poll 20 grep -q '"version"=sz:"2,3,0,43"' "$registry" || fail "the running version was not recorded"
  suffix=${wm:+-wm}
  quit_client
  # The next start runs as the version installed: the what's-new prompt says
  # so once, after the sign-in, and the update is not offered again.
  start_again
  e2e_step "the what's-new prompt after the update"
  prompt=""
  poll 20 whatsnew_shown || fail "no what's-new prompt at the first start after the update"
  e2e_settled "$prompt" || true
  import -display "$display" -window root "$shots/update-whatsnew$suffix.png" || true
  checked_again
  ! notice_up || fail "the installed update was offered again"
  poll 20 grep -q '"version"=sz:"9,9,9,9"' "$registry" || fail "the new version was not recorded as the one that ran"
  # 我知道了 (the right link along the prompt's bottom) closes it.
  e2e_step "我知道了 closes the what's-new prompt"
  prompt_gone() { ! whatsnew_shown; }
  e2e_click_until "$prompt" 200 128 prompt_gone || fail "我知道了 did not close the what's-new prompt"
  quit_client
  # And the start after that: neither the prompt nor an offer.
  start_again
  checked_again
  ! whatsnew_shown || fail "the what's-new prompt came again at the next start"
  ! notice_up || fail "the installed update was offered at the next start"
  import -display "$display" -window root "$shots/update-after$suffix.png" || true
  echo "the update ran to its end: announced once at the next start, offered no more"
else
  # The first refusal brings the notice; the other packages follow within
  # moments, each logged.
  e2e_step "the refusal of every package"
  refused_all() { [ "$(grep -rh "failed its signature check" "$work/home" 2>/dev/null | wc -l)" -ge 3 ]; }
  poll 10 refused_all || true
  [ ! -e "$state/setup.xml" ] || fail "the client package was taken as updated"
  import -display "$display" -window root "$shots/update-refused.png"
  # The notice above is the refusal's: no package is kept to offer.
  [ ! -e "$state/setup.7z.sig" ] || fail "the refused package's signature was kept"
  [ ! -e "$state/setup.7z" ] || fail "the refused package was kept"
  [ ! -e "$app/update-note.txt" ] || fail "a refused package was installed"
  [ ! -e "$work/home/config/Norrel/morvia/local/resdata" ] || fail "a refused resource package was unpacked"
  kill -0 "$client" 2>/dev/null || fail "the client ended"
  echo "tampered packages refused, deleted and reported; picture in $shots/update-refused.png"
fi
