#!/usr/bin/env bash
# Runs one window test program on a real X display of its own: a private
# session bus, an Xvfb server (the display number chosen by the server) and
# the openbox window manager, all ended when the program ends. Test listing
# (--gtest_list_tests) needs no display and runs the program directly.
set -euo pipefail
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done
if [[ -z ${KELVANE_ON_DISPLAY:-} ]]; then
  export KELVANE_ON_DISPLAY=1
  exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d)
server=''
manager=''
cleanup() {
  [[ -n $manager ]] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
server=$!
number=''
for _ in $(seq 100); do
  read -r -t 0.1 -u "$displayfd" number && break || true
  kill -0 "$server" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
done
[[ -n $number ]] || { echo "on-display: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$number"
exec {displayfd}>&-

# The window manager is ready once it owns the screen's manager selection.
openbox --sm-disable --config-file /dev/null >"$scratch/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "on-display: openbox did not start" >&2; cat "$scratch/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
"$@"
