#!/usr/bin/env bash
# Runs a command under an X server of its own, 1280x1024x24. Xvfb takes a free display
# itself (-displayfd), so any number of runs can start at once on one machine;
# xvfb-run -a guesses a free number first and loses the race to a run beside it.
#   xvfb_run.sh COMMAND [ARG...]
set -u
tmp=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$tmp/display" 2>"$tmp/log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
display=
for _ in $(seq 600); do
  # The number is written with a newline once the server accepts connections.
  if [ "$(tail -c1 "$tmp/display" 2>/dev/null | od -An -c | tr -d ' ')" = '\n' ]; then
    display=$(head -1 "$tmp/display")
    break
  fi
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "xvfb_run.sh: Xvfb did not start:" >&2
  cat "$tmp/log" >&2
  exit 1
fi
DISPLAY=:$display "$@"
