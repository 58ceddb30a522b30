#!/usr/bin/env bash
# Installs what is needed, builds the client and the stand-in service, starts the
# stand-in in the background and runs the client against it. Demo account: demo / demo123.
#
# Loopback ports used on 127.0.0.1: 8610 (HTTP service) and 8080, 1919, 8989, 1717 (chat).
# The stand-in lives until the last client of the demo has ended (" 登入" in the client
# starts a new copy and ends the first one).
#
# For tests: ZOLVA_DEMO_NO_BUILD=1 skips installing and building, ZOLVA_DEMO_HOST puts the
# stand-in on another loopback address, ZOLVA_DEMO_CLIENT and ZOLVA_DEMO_STANDIN name
# other programs to run.
set -euo pipefail
cd "$(dirname "$0")/.."
host=${ZOLVA_DEMO_HOST:-127.0.0.1}
ports=(8610 8080 1919 8989 1717)
client=${ZOLVA_DEMO_CLIENT:-build/src/zolva}
standin_bin=${ZOLVA_DEMO_STANDIN:-build/standin/zolva-standin}
stream=build/demo/test_stream.ts

if [ -z "${ZOLVA_DEMO_NO_BUILD:-}" ]; then
  scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Only what the demo runs: the client, the stand-in, the databases it serves and the
  # installers the build signs with its own test certificate.
  cmake --build build -j"$(nproc)" --target zolva zolva-standin zolva_jet_data zolva_test_installers
  if [ ! -f "$stream" ]; then
    mkdir -p build/demo
    # Every channel of the demo plays one generated test stream.
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=621x435:rate=25 -f lavfi -i sine=frequency=440 \
      -t 120 -c:v mpeg2video -q:v 4 -c:a mp2 -f mpegts "$stream"
  fi
fi

# A port already taken means another program would answer the client: say which and stop.
for p in "${ports[@]}"; do
  if (exec 3<>"/dev/tcp/$host/$p") 2>/dev/null; then
    echo "demo: port $p on $host is already in use (another stand-in or program listens there);" \
         "stop it and run the demo again" >&2
    exit 1
  fi
done

args=(--host "$host" --port 8610 --chat-host "$host")
[ -f build/data/Data/Tv.dll ] && args+=(--tv-db build/data/Data/Tv.dll)
[ -f "$stream" ] && args+=(--media "$stream")
# The installers the build signed with its test certificate, which the demo's client trusts.
installers=build/test-installers
if [ -f "$installers/signed.exe" ]; then
  args+=(--setup "$installers/signed.exe" --vendor "$installers/signed.exe")
  conf="$(dirname "$client")/zolva.conf"
  grep -qs '^trusted_signer_cert' "$conf" ||
    echo "trusted_signer_cert = $(pwd)/$installers/trusted-ca.pem" >> "$conf"
fi
mkdir -p build/demo
"$standin_bin" "${args[@]}" >build/demo/standin.log 2>&1 &
standin=$!
xvfb=""
group=""
cleanup() {
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null || true
  kill "$standin" 2>/dev/null || true
  wait "$standin" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The client starts only once the stand-in answers.
ready=""
for _ in $(seq 100); do
  if ! kill -0 "$standin" 2>/dev/null; then break; fi
  if (exec 3<>"/dev/tcp/$host/8610") 2>/dev/null; then ready=1; break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "demo: the stand-in service did not start on $host (ports ${ports[*]}):" >&2
  cat build/demo/standin.log >&2
  exit 1
fi
cat build/demo/standin.log

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  n=99
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo "no display: running on Xvfb :$n" >&2
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$n"
  sleep 0.5
fi

# The client runs in its own folder: the film window opens heepm.dll from the current folder.
client=$(realpath "$client")
[ -f build/data/heepm.dll ] && cp build/data/heepm.dll "$(dirname "$client")/heepm.dll"
cd "$(dirname "$client")"

# The client and every copy it starts share one process group (setsid runs it in place):
# the demo ends when the last of them has.
setsid "$client" &
group=$!
wait "$group" || true
while kill -0 -- "-$group" 2>/dev/null; do sleep 0.5; done
group=""
