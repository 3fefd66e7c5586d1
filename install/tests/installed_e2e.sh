#!/usr/bin/env bash
# End to end: the client as a user installs and starts it. The installer is
# made from this build as the tarnel_installer target makes it (its own copy,
# in the run's folder), installed with `tarnel-installer /S /D=<folder>`,
# and the installation's launcher `morvia-local` starts its local service
# and the real morvia under a virtual display. Alice signs in:
#   - the hall's 棋牌游戏 opens the game's setup dialog; 立即安装 downloads
#     the game's signed setup from the installation's own service, its
#     progress bar in place of the button (<shots>/installed-download.png),
#     and the game starts;
#   - she enters room 2001, where carol (through test_gift_glue's helper)
#     is; a double click on carol's row and a click on a gift of the panel
#     send it: the service prices it from the installation's catalogue,
#     alice's coins go down and the panes show the gift's line
#     (<shots>/installed-gift.png);
#   - uninstall.sh ends the installation's programs and removes its folder;
#     the downloaded game stays beside it, and the uninstaller says where.
# The silent installation runs without a display and leaves nothing
# running. The run has a session of its own: on exit, whatever its programs
# started and left in it is ended too.
# Usage: installed_e2e.sh <build folder> <shots folder> <source folder> <test_gift_glue>
# Exit 77 (skipped) without Xvfb, xdotool, ImageMagick, python3 or 7zz.
set -euo pipefail
build=$1
shots=$2
src=$3
helper=$4
source "$src/scripts/lib/e2e-common.sh"
e2e_own_session "$@"
e2e_require Xvfb xdotool import python3 7zz
e2e_workdir installed-e2e
mkdir -p "$shots"

# ---- the installer, made and run as a user runs it ----
e2e_step "the installer made from this build"
cmake -DINPUTS="$build/tarnel/installer-inputs.cmake" -DSTAGE_DIR="$work/stage" -DPACKAGE="$work/install.7z" \
  -DOUTPUT="$work/tarnel-installer" -P "$src/install/make_installer.cmake" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; exit 1; }
rm -rf "$work/stage" "$work/install.7z"
# Games download beside the program's folder: both stay in the run's folder.
app="$work/apps/morvia"
mkdir -p "$work/home" "$work/xdg"
e2e_step "tarnel-installer /S /D=$app"
# One installer runs at a time on the machine (exit code 4 for a second
# one): another run's installer is waited for.
installed() {
  local code=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
    "$work/tarnel-installer" /S /D="$app" >"$work/installer.out" 2>&1 || code=$?
  [ "$code" != 4 ] || return 1
  [ "$code" = 0 ] || { cat "$work/installer.out"; echo "the installer exited $code"; exit 1; }
}
poll 120 installed || { echo "another installer kept running"; exit 1; }
[ -x "$app/morvia-local" ] || { echo "the installation has no morvia-local"; exit 1; }
# Without a display the installer starts nothing: no process runs a program
# of the installation or names one of its files on its command line.
installation_processes() {
  local entry program arguments
  for entry in /proc/[0-9]*; do
    program=$(readlink "$entry/exe" 2>/dev/null || true)
    arguments=$(tr '\0' ' ' 2>/dev/null <"$entry/cmdline" || true)
    case "$program $arguments" in *"$app/"*) echo "${entry#/proc/}: $arguments" ;; esac
  done
}
# Ends them, with everything in their sessions unless that is the run's own
# (which is ended on exit anyway): a program started apart from the run has
# a session of its own, which the run's end would not reach.
end_installation_processes() {
  local entry p stat fields sids=" "
  for p in $(installation_processes | cut -d: -f1); do
    read -r stat 2>/dev/null <"/proc/$p/stat" || continue
    fields=(${stat##*) })
    [ "${fields[3]}" = "$e2e_session" ] || [ "${fields[3]}" -le 1 ] || sids+="${fields[3]} "
    kill -KILL "$p" 2>/dev/null || true
  done
  for entry in /proc/[0-9]*; do
    read -r stat 2>/dev/null <"$entry/stat" || continue
    fields=(${stat##*) })
    case "$sids" in *" ${fields[3]} "*) kill -KILL "${entry#/proc/}" 2>/dev/null || true ;; esac
  done
}
left=$(installation_processes)
[ -z "$left" ] || {
  echo "still running after the silent installation without a display:"
  echo "$left"
  end_installation_processes
  exit 1
}
grep -q "morvia-local" "$work/installer.out" ||
  { cat "$work/installer.out"; echo "the installer did not say how to start the client"; exit 1; }

# ---- the installed client, started by its launcher ----
e2e_start_xvfb
inspector=$(e2e_free_port)
state="$work/home/data/morvia/local-service"
mkdir -p "$work/run" "$state"
# The run's steps read the service's log where the launcher keeps it.
ln -s "$state/local-service.log" "$work/service.log"
e2e_step "morvia-local"
env MORVIA_HOME="$work/home" MORVIA_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
  QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" "$app/morvia-local" >"$work/morvia.log" 2>&1 &
launcher=$!
client=""
client_started() { client=$(pgrep -P "$launcher" -x morvia || true); [ -n "$client" ]; }
poll 30 client_started || { echo "morvia-local started no client"; cat "$work/morvia.log"; exit 1; }
# The client ends first, then the launcher stops the service.
pids+=("$client" "$launcher")
grep -q "room servers: [1-9][0-9]* gifts priced" "$work/service.log" ||
  { echo "the installation's service prices no gift"; cat "$work/service.log"; exit 1; }
login_port=$(sed -n 's/^login=//p' "$state"/ports.*)

fail() {
  cat "$work/helper.log" 2>/dev/null || true
  e2e_fail "${2:-installed-failed.png}" "$1"
}
e2e_find_login_dialog
[ -n "$dialog" ] || fail "the login dialog did not come up"
e2e_type_login alice demo1001
main=""
main_titled() {
  main=$(xdotool search --onlyvisible --name " - 10001$" 2>/dev/null | head -1 || true)
  [ -n "$main" ]
}
e2e_step "the main window after the sign-in"
poll 30 main_titled || fail "no main window after the sign-in"

# ---- 棋牌游戏: the game's download from the installation's service ----
e2e_open_game_setup "$main" || fail "棋牌游戏 opened no setup dialog"
e2e_wait_painted "$setup" "the game's setup dialog"
e2e_game_download_shown || fail "立即安装 showed no progress bar"
timeout 10 import -display "$display" -window root "$shots/installed-download.png" || true
e2e_step "the game downloaded, installed and started"
launched="$work/apps/Game/kvgame/launched.txt"
poll 60 test -s "$launched" || {
  grep "download" "$work/service.log" | tail -5
  fail "the game was not downloaded, installed and started"
}
grep -q "no page /download/" "$work/service.log" && fail "the service had no page of the download"
echo "the game was downloaded from the installation's service and started"

# ---- a gift in room 2001, sent from the gift panel ----
e2e_enter_room_from_hall "$inspector" 2001 10001 alice || fail "alice is not in room 2001"
MORVIA_E2E_LOGIN_PORT="$login_port" MORVIA_E2E_ROOM=2001 MORVIA_E2E_GIFT_FROM=carol:demo1003 MORVIA_E2E_GIFTS="" \
  MORVIA_E2E_STAY_MS=600000 MORVIA_E2E_STAY_UNTIL="$work/done" QT_QPA_PLATFORM=offscreen \
  MORVIA_HOME="$work/helper-home" "$helper" --gtest_filter='GiftGlueE2E.*' >"$work/helper.log" 2>&1 &
pids+=($!)
e2e_step "carol in the room"
poll 30 grep -q "user 10003 entered room 2001" "$work/service.log" || fail "carol did not enter the room"
e2e_wait_panes "卡罗尔" || fail "alice's panes show no entry of carol"
coins() {
  python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT coins FROM accounts WHERE id = 10001").fetchone()[0])' \
    "$state/local-service.db"
}
started=$(coins)
# Places follow the main frame, whose top left corner is at (128, 30) when
# placed as usual: the member list's first row (carol, the room's owner) at
# (1000, 102); the gift panel's tabs along its top from P + 5, its cells
# (46 x 50, five a row) below.
main=$(e2e_main_window)
X=128 Y=30 WIDTH=1024 HEIGHT=740
eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null || true)"
P=$((X + WIDTH - 247)) dx=$((X - 128)) dy=$((Y - 30))
click_at() { xdotool mousemove "$1" "$2" sleep 0.3 click 1; }
e2e_step "carol chosen in the member list"
xdotool mousemove $((1000 + dx)) $((102 + dy)) sleep 0.3 click --repeat 2 --delay 80 1
click_at $((P + 21)) $((Y + 355))  # the first tab, 热门
e2e_settled "$main" $((WIDTH - 245)) 370 240 170 || true
e2e_step "跑车 (热门's sixth gift) sent"
sent() { grep -q "10001 gave 1 x gift [0-9]* to 10003" "$work/service.log"; }
for _ in 1 2 3; do
  click_at $((P + 24)) $((Y + 443))
  poll 10 sent && break
done
sent || fail "the gift panel sent no gift to carol"
gift=$(sed -n 's/.*10001 gave 1 x gift \([0-9]*\) to 10003.*/\1/p' "$work/service.log" | head -1)
# Its price in the installation's catalogue, which the service charges.
price=$(sed -n "s/.*<item id=\"$gift\" [^>]*value=\"\([0-9]*\)\".*/\1/p" "$app/resources/ktvres/gift/gift.xml")
[ -n "$price" ] && [ "$price" -gt 0 ] || fail "gift $gift has no price in the installation's catalogue"
e2e_step "alice's coins down by $price"
charged() { [ "$(coins)" -eq $((started - price)) ]; }
poll 10 charged || fail "alice's coins went from $started to $(coins) for gift $gift of price $price"
echo "gift $gift (price $price) sent to carol; alice's coins $started -> $(coins)"
e2e_wait_panes "送给" || fail "alice's panes show no line of her gift"
e2e_settled "$main" || true
import -display "$display" -window root "$shots/installed-gift.png"
touch "$work/done"

# ---- uninstalled as a user does it ----
e2e_step "uninstall.sh"
env MORVIA_HOME="$work/home" XDG_DATA_HOME="$work/xdg" sh "$app/uninstall.sh" >"$work/uninstall.out" 2>&1 ||
  { cat "$work/uninstall.out"; echo "uninstall.sh failed"; exit 1; }
cat "$work/uninstall.out"
gone() { ! kill -0 "$client" 2>/dev/null && ! kill -0 "$launcher" 2>/dev/null; }
poll 10 gone || { echo "the client or its launcher still runs after uninstall.sh"; exit 1; }
[ ! -e "$app" ] || { ls -la "$app"; echo "uninstall.sh left the installation's folder"; exit 1; }
# The game stays where the client installed it, and the uninstaller said so.
[ -s "$launched" ] || { echo "uninstall.sh removed the downloaded game"; exit 1; }
grep -qxF "  $work/apps/Game" "$work/uninstall.out" || { echo "uninstall.sh did not name the downloaded games"; exit 1; }
left=$(installation_processes)
[ -z "$left" ] || { echo "still running after uninstall.sh:"; echo "$left"; end_installation_processes; exit 1; }
echo "installed with tarnel-installer, started by morvia-local: the game downloaded and started, a gift priced and sent;" \
  "uninstalled with the game named; pictures in $shots/installed-download.png and $shots/installed-gift.png"
