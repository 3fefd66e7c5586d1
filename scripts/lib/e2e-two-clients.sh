# Two clients of one local service in one end-to-end run, sourced after
# e2e-common.sh. Each client has its own virtual display, home, runtime
# folder, log and inspector port; `e2e_as a` or `e2e_as b` chooses the one
# the common steps ($work, $display, $client, $inspector) act on. Client a
# keeps the run's folder; b's lies inside it, with the service's log and
# ports linked in, so that the common steps find them from either.

# After e2e_start_service: client a is the current one.
e2e_two_clients() {
  e2e_current=a
  e2e_a_work=$work
  e2e_b_work=$work/b
  mkdir -p "$e2e_b_work"
  ln -s "$work/service.log" "$e2e_b_work/service.log"
  ln -s "$work/ports" "$e2e_b_work/ports"
  # The run's folder is a's whichever client is current when it ends; b's
  # client log is read for sanitizer reports as well.
  trap 'e2e_exit_status=$?; e2e_as a; cp "$e2e_b_work/morvia.log" "$work/morvia-b.log" 2>/dev/null || true; e2e_cleanup' EXIT
}

e2e_as() {
  [ "$1" = "$e2e_current" ] && return 0
  printf -v "e2e_${e2e_current}_work" %s "$work"
  printf -v "e2e_${e2e_current}_display" %s "${display:-}"
  printf -v "e2e_${e2e_current}_client" %s "${client:-}"
  printf -v "e2e_${e2e_current}_inspector" %s "${inspector:-}"
  e2e_current=$1
  local name
  name=e2e_${1}_work
  work=${!name}
  name=e2e_${1}_display
  display=${!name:-}
  [ -z "$display" ] || export DISPLAY=$display
  name=e2e_${1}_client
  client=${!name:-}
  name=e2e_${1}_inspector
  inspector=${!name:-}
}

# Starts the current client on a display of its own, with an inspector port
# for its web pages.
e2e_start_own_client() {
  e2e_start_xvfb
  # E2E_WM=1: with a window manager (openbox) on the display, for a walk by hand.
  [ "${E2E_WM:-0}" = 1 ] && e2e_start_wm
  inspector=$(e2e_free_port)
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector"
}

# Signs the current client in as <account> <password> and enters room 2001
# from the hall page's link to it (e2e_enter_room_from_hall: the user <id>'s
# entry, the guide closed, the login tip). On failure keeps the screen as
# <picture>.
e2e_signs_into_room() {
  local account=$1 password=$2 id=$3 picture=$4
  e2e_find_login_dialog
  [ -n "$dialog" ] || e2e_fail "$picture" "$account: the login dialog did not come up"
  e2e_type_login "$account" "$password"
  e2e_enter_room_from_hall "$inspector" 2001 "$id" "$account" ||
    e2e_fail "$picture" "$account could not enter room 2001 from the hall page"
}

# The two screens side by side as one review picture.
e2e_two_screens() {
  local picture=$1
  e2e_as a
  timeout 10 import -display "$display" -window root "$work/screen-a.png"
  e2e_as b
  timeout 10 import -display "$display" -window root "$e2e_a_work/screen-b.png"
  e2e_as a
  convert "$work/screen-a.png" "$work/screen-b.png" +append "$picture"
}
