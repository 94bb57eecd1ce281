#!/usr/bin/env bash
# Runs DVKDemo under a virtual display on a fresh demo database, drives it with real mouse
# and key input (login as demo, series, customer, item, send) and saves a PNG of each step
# in docs/screenshots/.
# Usage: scripts/screenshot.sh [path/to/DVKDemo]    (default: build/default/src/app/DVKDemo)
set -euo pipefail
cd "$(dirname "$0")/.."

exe="${1:-build/default/src/app/DVKDemo}"
[ -x "$exe" ] || { echo "screenshot: $exe is not built (cmake --build --preset default)" >&2; exit 1; }

if [ -z "${DVK_SCREENSHOT_DISPLAY:-}" ]; then
  # Re-run inside a virtual display of our own; 96 dpi keeps the layout's pixel sizes.
  exec env DVK_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$exe"
fi

out=docs/screenshots
mkdir -p "$out"
work="$(mktemp -d)"
mkdir -m 0700 "$work/xdg"
# The embedded default database, made at the first login, in folders of this run's own.
unset DVK_DATABASE
export DVK_SERVER="" XDG_RUNTIME_DIR="$work/xdg" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
# The program sees a Greek system, its home: decimal comma, day/month/year.
LC_ALL=el_GR.UTF-8 "$exe" &
app=$!
trap 'kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT

# Finds a shown window by its exact caption. Compared as text: a Greek program may encode its
# plain window name in a legacy charset, which a name pattern does not match.
window() {
  local tries wid
  for tries in $(seq 50); do
    for wid in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      if [ "$(xdotool getwindowname "$wid")" = "$1" ]; then echo "$wid"; return; fi
    done
    sleep 0.2
  done
  echo "screenshot: no window \"$1\"" >&2; return 1
}
# Clicks at a point of a window, counted from its top-left corner (no window manager: no frame).
click() {
  local wid=$1 x=$2 y=$3 repeat=${4:-1}
  xdotool mousemove --window "$wid" "$x" "$y" click --repeat "$repeat" --delay 80 1
  sleep 0.3
}
shot() { sleep 0.5; import -window "$1" "$out/$2.png"; echo "screenshot: $out/$2.png"; }
size() { xdotool getwindowgeometry --shell "$1" | sed -n "s/^$2=//p"; }

main=$(window "Velquora DVK demo")
shot "$main" start

# The top panel: user box, password box, connect button.
click "$main" 170 26; xdotool type --delay 30 demo
click "$main" 345 26; xdotool type --delay 30 demo
click "$main" 47 26
sleep 3   # the first login also creates the demo database

# The series drop-down (the data tab starts 69 + tab bar below the window's top).
click "$main" 166 "$((69 + 26 + 30))"
xdotool key --delay 100 Down Return
sleep 0.3
shot "$main" data-tab

# Customer and item through the picker: a double click on the grid's second row chooses it.
pick() {
  local caption=$1 name=$2 button_x=$3 button_y=$4
  click "$main" "$button_x" "$button_y"
  local picker
  picker=$(window "$caption")
  shot "$picker" "$name"
  click "$picker" 120 $((33 + 2 + 22 + 18 + 9)) 2
  sleep 0.5
}
pick "Επιλογή πελάτη" picker-customer 411 "$((69 + 26 + 84 + 11))"
pick "Επιλογή είδους" picker-item 403 "$((69 + 26 + 184 + 11))"
shot "$main" data-tab-filled

# Send: the reply shows on the XML tab.
w=$(size "$main" WIDTH); h=$(size "$main" HEIGHT)
click "$main" "$((w - 449 + 252 + 51))" "$((h - 41 + 8 + 12))"
sleep 2
shot "$main" xml-tab
