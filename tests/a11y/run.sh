#!/usr/bin/env bash
# Runs drive.py against the real vandoria executable and erp-sim, on a virtual display with a
# private session bus, accessibility bus and unlocked keyring. Arguments: BUILD_DIR PORT, where
# PORT is that of the build's loopback testing origin (the program reaches no other).
set -euo pipefail
build=$1
port=$2
here=$(cd "$(dirname "$0")" && pwd)
state=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$state"' EXIT

export build port here state
xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$here/session.sh" 2> >(grep -v "dbus-daemon\|Failed to set fd limit" >&2)
