#!/usr/bin/env bash
# The demo on another loopback address with the real client in real windows (run under
# tests/support/xvfb_run.sh): a person types demo / demo123 into the login window and
# signs in, and the main window comes up, twice over (the second time in a new demo).
# Screenshots go into OUTPUT_DIR.
# Usage: demo_signin_test.sh SOURCE_DIR STANDIN_BINARY CLIENT_BINARY OUTPUT_DIR
set -uo pipefail
src=$1
standin=$2
client=$3
out=$4
. "$src/tests/demo/free_host.sh"
host=$(free_host) || { echo "FAILED: no free loopback address" >&2; exit 1; }
work=$(mktemp -d)
demo=""
cleanup() {
  [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; [ -f "$work/out" ] && cat "$work/out" >&2; exit 1; }
mkdir -p "$out"
# The client in a folder of its own, with the installation's folders, as the build lays
# it out: the demo writes zolva.conf and heepm.dll beside it.
cp "$client" "$work/zolva"
mkdir -p "$work/Information" "$work/Configuration file" "$work/录像"
cp "$src/data/install/black.she" "$work/Configuration file/"
export ZOLVA_DEMO_NO_BUILD=1 ZOLVA_DEMO_HOST=$host ZOLVA_DEMO_STANDIN=$standin ZOLVA_DEMO_CLIENT=$work/zolva

# Waits up to 20 s for a visible window of that exact title; prints its id.
window_named() {
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Clicks a point of a window, given in its client pixels.
click_at() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}

for round in 1 2; do
  "$src/scripts/demo.sh" >"$work/out" 2>&1 &
  demo=$!
  login=$(window_named "ZOLVA网络电视8") || fail "no login window (round $round)"
  sleep 0.5  # its ticker and boxes drawn
  # The second time the boxes hold the account remembered from the first: typed over.
  click_at "$login" 120 87   # the account box
  xdotool key ctrl+a type --delay 20 demo
  click_at "$login" 120 132  # the password box
  xdotool key ctrl+a type --delay 20 demo123
  click_at "$login" 120 164  # 登录
  main=$(window_named "ZOLVA网络电视8 1.70.1") || fail "signing in on $host opened no main window (round $round)"
  sleep 1
  import -window root "$out/demo_main_window_$round.png" || fail "no screenshot"
  echo "ok: round $round, signed in on $host and the main window is up"
  kill -TERM "$demo"
  wait "$demo" 2>/dev/null
  demo=""
done
