#!/usr/bin/env bash
# Inside the virtual display and private session bus of run.sh: keyring, accessibility bus,
# erp-sim and the program, then the driver. Reads build, port, here and state from run.sh.
set -euo pipefail
export XDG_DATA_HOME="$state/data" XDG_CONFIG_HOME="$state/config" XDG_CACHE_HOME="$state/cache"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_LOGGING_RULES='vdr.*=false'
mkdir -p "$XDG_DATA_HOME/org.vandoria.desktop" "$state/keyring/keyrings" "$XDG_CACHE_HOME"
printf '{"api_base":"http://127.0.0.1:%s"}\n' "$port" > "$XDG_DATA_HOME/org.vandoria.desktop/vdr.secure.json"
eval "$(echo -n a11y | XDG_DATA_HOME="$state/keyring" gnome-keyring-daemon --daemonize --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$build/tools/erp-sim/erp-sim" --port "$port" > "$state/sim.log" 2>&1 &
sim=$!
/usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
for _ in $(seq 50); do
  grep -q listening "$state/sim.log" 2>/dev/null && break
  sleep 0.2
done
"$build/vandoria" > "$state/app.log" 2>&1 &
app=$!
trap 'kill "$app" "$sim" 2>/dev/null || true' EXIT
rc=0
timeout 300 /usr/bin/python3 "$here/drive.py" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "--- vandoria output"; tail -20 "$state/app.log"
  echo "--- erp-sim output"; tail -5 "$state/sim.log"
fi
exit "$rc"
