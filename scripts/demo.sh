#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in service in the background
# and runs the client against it. Demo account: demo / demo123.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
bin=build/src
args=(--host 127.0.0.1 --port 8610)
[ -f build/data/Data/Tv.dll ] && args+=(--tv-db build/data/Data/Tv.dll)
# Every channel of the demo plays one generated test stream.
stream=build/demo/test_stream.ts
if [ ! -f "$stream" ]; then
  mkdir -p build/demo
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=621x435:rate=25 -f lavfi -i sine=frequency=440 \
    -t 120 -c:v mpeg2video -q:v 4 -c:a mp2 -f mpegts "$stream"
fi
args+=(--media "$stream")
build/standin/zolva-standin "${args[@]}" &
standin=$!
trap 'kill $standin 2>/dev/null || true' EXIT
sleep 0.5
# The film window opens heepm.dll from the folder the client runs in.
cp build/data/heepm.dll "$bin/heepm.dll"
cd "$bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running under xvfb-run" >&2
  xvfb-run -a ./zolva
else
  ./zolva
fi
