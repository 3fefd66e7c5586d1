# How the client's windows lie on the screen, sourced after e2e-common.sh:
# the stacking order as the user sees it, with a window manager (its own
# list) or without one (the screen's windows).

# The client windows from the bottom up, in decimal: the window manager's
# list when one runs, else the root window's children (xwininfo names the
# top first).
e2e_stacking() {
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | while read -r id; do
      [ -n "$id" ] && printf '%d\n' "$id"
    done
  else
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | tac | while read -r id; do printf '%d\n' "$id"; done
  fi
}

# Whether window <a> lies above window <b>.
e2e_above() {
  local order a b
  order=$(e2e_stacking)
  a=$(grep -nx "$1" <<<"$order" | cut -d: -f1 | tail -1)
  b=$(grep -nx "$2" <<<"$order" | cut -d: -f1 | tail -1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}

# Whether the window is shown on the screen (mapped, not put away).
e2e_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
e2e_iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "Iconic"; }

# The topmost shown window of the client at the screen's point (<x> <y>):
# what a click there reaches.
e2e_window_at() {
  local x=$1 y=$2 w WINDOW X Y WIDTH HEIGHT SCREEN found=""
  local ours
  ours=" $(xdotool search --all --onlyvisible --pid "$client" 2>/dev/null | tr '\n' ' ') "
  for w in $(e2e_stacking); do
    [[ "$ours" == *" $w "* ]] || continue
    e2e_viewable "$w" || continue
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    [ -n "${WIDTH:-}" ] || continue
    if [ "$x" -ge "$X" ] && [ "$x" -lt $((X + WIDTH)) ] && [ "$y" -ge "$Y" ] && [ "$y" -lt $((Y + HEIGHT)) ]; then
      found=$w
    fi
  done
  echo "$found"
}

# A point of window <a> that window <b> does not cover, as "x y" on the
# screen (tried on a grid inside <a>, its caption band left out); false when
# <b> covers all of it.
e2e_point_beside() {
  local WINDOW X Y WIDTH HEIGHT SCREEN ax ay aw ah bx by bw bh x y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  ax=$X ay=$Y aw=$WIDTH ah=$HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$2")"
  bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
  for ((y = ay + 60; y < ay + ah - 20; y += 40)); do
    for ((x = ax + 20; x < ax + aw - 20; x += 40)); do
      if [ "$x" -lt "$bx" ] || [ "$x" -ge $((bx + bw)) ] || [ "$y" -lt "$by" ] || [ "$y" -ge $((by + bh)) ]; then
        echo "$x $y"
        return 0
      fi
    done
  done
  return 1
}
