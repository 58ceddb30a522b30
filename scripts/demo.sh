#!/usr/bin/env bash
# Installs what is needed, builds the client and the stand-in service, starts the
# stand-in in the background and runs the client against it. Demo account: demo / demo123.
#
# Loopback ports used on 127.0.0.1: 8610 (HTTP service) and 8080, 1919, 8989, 1717 (chat).
# The stand-in lives until the last client of the demo has ended (" 登入" in the client
# starts a new copy and ends the first one).
#
# ZOLVA_DEMO_HOST puts the stand-in on another loopback address (127.0.0.1 by default);
# the demo writes the client's service addresses for it into zolva.conf beside the client
# and gives the client a film database whose addresses point there.
# For tests: ZOLVA_DEMO_NO_BUILD=1 skips installing and building, ZOLVA_DEMO_CLIENT and
# ZOLVA_DEMO_STANDIN name other programs to run.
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
# The client's addresses of the service, its site and its chat server, for this host; the
# file's other settings stay as they are.
conf="$(dirname "$client")/zolva.conf"
site="http://$host:8610/"
addresses=(
  "service_base_url = $site"
  "product_site_root = ${site}site/"
  "chat_host = $host"
  "vendor_download_url = ${site}vendor/QvodSetup3.exe"
  "vendor_download_page = ${site}vendor/"
  "web_popup_page = ${site}popup.html"
)
names=$(IFS='|'; echo "${addresses[*]%% = *}")  # service_base_url|product_site_root|...
kept=""
[ -f "$conf" ] && kept=$(grep -v -E "^[[:space:]]*($names)[[:space:]]*=" "$conf" || true)
{ [ -n "$kept" ] && printf '%s\n' "$kept"; printf '%s\n' "${addresses[@]}"; } >"$conf.new" && mv "$conf.new" "$conf"
# The installers the build signed with its test certificate, which the demo's client trusts.
installers=build/test-installers
if [ -f "$installers/signed.exe" ]; then
  args+=(--setup "$installers/signed.exe" --vendor "$installers/signed.exe")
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
# The built film database plays from 127.0.0.1; for another host it is written there again.
client=$(realpath "$client")
films=build/data/heepm.dll
if [ "$host" != 127.0.0.1 ]; then
  if [ -x build/tools/jet-write ]; then
    text=$(mktemp)
    sed "s#http://127\.0\.0\.1:8610/#$site#g" data/vod_demo.txt >"$text"
    build/tools/jet-write "$text" "$(dirname "$client")/heepm.dll" && films=""
    rm -f "$text"
  else
    echo "demo: no build/tools/jet-write: the film window's addresses stay at 127.0.0.1" >&2
  fi
fi
[ -n "$films" ] && [ -f "$films" ] && cp "$films" "$(dirname "$client")/heepm.dll"
cd "$(dirname "$client")"

# The client and every copy it starts share one process group (setsid runs it in place):
# the demo ends when the last of them has.
setsid "$client" &
group=$!
wait "$group" || true
while kill -0 -- "-$group" 2>/dev/null; do sleep 0.5; done
group=""
