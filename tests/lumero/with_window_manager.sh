#!/bin/sh
# Runs a program on the X server of $DISPLAY with openbox managing its
# windows, as a desktop does; openbox ends with the program.
set -eu
command -v openbox >/dev/null || { echo "openbox is missing (scripts/setup installs it)" >&2; exit 1; }
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null || true' EXIT
# A window manager announces itself on the root window once it manages windows.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  [ $tries -le 100 ] || { echo "openbox did not start" >&2; exit 1; }
  sleep 0.1
done
"$@"
