#!/usr/bin/env bash
# Shows the sale screen's tile grid and ticket lines (a gui test that waits to be driven) on a
# virtual display with a private session bus and accessibility bus, and presses their controls
# through AT-SPI with lists_probe.py. Argument: BUILD_DIR.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
export build here state

xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
  set -u
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb VDR_A11Y_PROBE=1 QT_LOGGING_RULES="vdr.*=false"
  /usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
  bus=$!
  "$build/tests/vdr_gui_tests" --gtest_filter=PosViewsTest.ListsDrivenThroughTheAccessibilityBus > "$state/app.log" 2>&1 &
  app=$!
  rc=0
  timeout 120 /usr/bin/python3 "$here/lists_probe.py" || rc=$?
  wait "$app" || rc=1
  kill "$bus" 2> /dev/null || true
  if [ "$rc" -ne 0 ]; then echo "--- lists output"; tail -20 "$state/app.log"; fi
  exit "$rc"
' 2> >(grep -v "dbus-daemon\|Failed to set fd limit" >&2)
