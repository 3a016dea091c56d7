#!/usr/bin/env bash
# Runs one window test program on a real X display of its own: a private
# session bus, an Xvfb server (the display number chosen by the server) and
# the openbox window manager, all ended when the program ends. Test listing
# (--gtest_list_tests) needs no display and runs the program directly.
# KELVANE_SCREEN sets the screen's size and depth (1600x1000x24 unless set).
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
stop() { [[ -n $1 ]] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() {
  stop "$manager"
  stop "$server"
  rm -rf "$scratch"
}
trap 'status=$?; cleanup; exit $status' EXIT

# Xvfb picks a free display number and writes it to the descriptor. Servers
# started side by side race for the same number (one gives none, or two name
# the same one), so the test programs start theirs one at a time, and a
# server that gives no number is started again.
start_server() {
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 "${KELVANE_SCREEN:-1600x1000x24}" -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
  server=$!
  number=''
  for _ in $(seq 100); do
    read -r -t 0.1 -u "$displayfd" number && break || true
    kill -0 "$server" 2>/dev/null || break
  done
  exec {displayfd}>&-
  [[ -n $number ]] && return 0
  stop "$server"
  server=''
  number=''
  return 1
}
exec {startlock}>"${TMPDIR:-/tmp}/kelvane-xvfb-start.lock"
flock "$startlock"
for attempt in 1 2 3 4 5; do
  start_server && break
done
flock -u "$startlock"
exec {startlock}>&-
[[ -n $number ]] || { echo "on-display: Xvfb gave no display" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

# The distribution's own configuration, as a person's desktop has it, and
# never the user's; without it, a valid empty one (openbox answers a file it
# cannot read with an error window of its own on the test display).
config=/etc/xdg/openbox/rc.xml
if [[ ! -r $config ]]; then
  config="$scratch/rc.xml"
  echo '<openbox_config xmlns="http://openbox.org/3.4/rc"/>' >"$config"
fi
openbox --sm-disable --config-file "$config" >"$scratch/openbox.log" 2>&1 &
manager=$!
# The window manager is ready once it owns the screen's manager selection.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "on-display: openbox did not start" >&2; cat "$scratch/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
"$@"
