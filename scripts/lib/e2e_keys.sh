# The keyboard in the real client, for the end-to-end runs that type into
# its windows (sourced after e2e-common.sh; they set $ledger, the client's
# MORVIA_WALK_LEDGER, and fail): where the keyboard is, a click on a control
# or on a room's tab found in the client's own snapshot of its controls.

# The service, the display (with openbox when $mode is wm) and the client
# for the seed's visitor made a registered member (no timed registration
# prompt to take the keys) with a few coins for a gift, on a site that lets
# a member's lines follow one another without a pause; sets $inspector and
# $ledger. The arguments are more settings of the client's environment.
keys_start_member_client() {
  e2e_visitor_seed
  sed -i -e 's|"nickname": "访客", "level": 0}|"nickname": "访客", "level": 100, "coins": 100}|' \
    -e 's|"site_values": {|"site_values": {\n    "GuestSpeakTimeLimit": "0", "RegSpeakTimeLimit": "0",|' "$work/seed.json"
  grep -q '"RegSpeakTimeLimit": "0"' "$work/seed.json" && grep -q '"访客", "level": 100, "coins": 100' "$work/seed.json" ||
    { echo "the seed changed: the visitor is not made a member"; exit 1; }
  e2e_start_service "$work/seed.json"
  e2e_start_xvfb
  [ "$mode" = wm ] && { e2e_start_wm || exit 1; }
  inspector=$(e2e_free_port)
  ledger="$work/controls.ledger"
  e2e_start_client QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$inspector" MORVIA_WALK_LEDGER="$ledger" "$@"
}
# The control that has the keyboard, from the client's snapshot.
where_keys() {
  python3 "$src/scripts/lib/e2e_control.py" "$ledger" --focus >/dev/null 2>&1 || { echo "no control"; return 0; }
  grep "^focus" "$ledger.snap" | cut -f3-7,15 | tr '\t' ' '
}
click_control() {
  local at
  at=$(python3 "$src/scripts/lib/e2e_control.py" "$ledger" "$@") || fail "no control $* in the client"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

# Clicks the tab of the <n>-th room opened (1 the first), from the left.
click_tab() {
  local at
  tabs_known() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" cls='AppTabItem' >/dev/null 2>&1; }
  poll 20 tabs_known || fail "no tabs in the client"
  at=$(python3 - "$ledger.snap" "$1" <<'PY'
import sys
fields = ("kind", "handle", "id", "cls", "qt", "wclass", "style", "xwin", "x", "y", "w", "h", "cx", "cy", "text", "tip")
tabs = []
for line in open(sys.argv[1], encoding="utf-8"):
    c = dict(zip(fields, line.rstrip("\n").split("\t")))
    if line.startswith("control\t") and "AppTabItem" in c.get("cls", ""):
        tabs.append(c)
tabs.sort(key=lambda c: int(c["x"]))
n = int(sys.argv[2])
if len(tabs) >= n:
    c = tabs[n - 1]
    # Left of its middle: the close and back buttons lie on its right.
    print(int(c["x"]) + int(c["w"]) // 4, c["cy"])
PY
)
  [ -n "$at" ] || fail "no tab $1"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

# The text of the first shown control whose fields match (<field>=<regex>...).
control_text() { python3 "$src/scripts/lib/e2e_control.py" "$ledger" --text "$@" 2>/dev/null; }
