#!/usr/bin/env bash
# scripts/build shows cmake's lines while it configures a new build folder (a
# fresh machine's first configuring takes half a minute), so that scripts/run
# and scripts/test are seen to be working. scripts/build runs here in a copy
# of its folder, with a stand-in for cmake.
set -uo pipefail
real=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/bin"
cp "$real" "$work/root/scripts/build"
cat >"$work/bin/cmake" <<'SH'
#!/bin/bash
if [ "$1" = "-S" ]; then
  echo "-- Looking for Qt6"
  echo "-- Configuring done"
  mkdir -p "$4" && : >"$4/build.ninja"
fi
exit 0
SH
chmod +x "$work/bin/cmake"
out=$(PATH="$work/bin:$PATH" bash "$work/root/scripts/build" normal 2>&1)
case "$out" in
  *"-- Looking for Qt6"*"-- Configuring done"*) echo "ok: cmake's lines are shown" ;;
  *) echo "FAILED: scripts/build hid cmake's lines:"; printf '%s\n' "$out"; exit 1 ;;
esac
