#!/usr/bin/env bash
# The demo script against a stand-in of its own on a loopback address of its own:
# the client's settings and film database name that address; a busy port stops it with
# a message naming the port and no client runs; the stand-in lives until the last client
# of the demo (a copy the first one started) has ended.
# Usage: demo_test.sh SOURCE_DIR STANDIN_BINARY
set -uo pipefail
src=$1
standin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

. "$src/tests/demo/free_host.sh"
host=$(free_host) || fail "no free loopback address"
export ZOLVA_DEMO_NO_BUILD=1 ZOLVA_DEMO_HOST=$host ZOLVA_DEMO_STANDIN=$standin DISPLAY=${DISPLAY:-:0}

# A client that starts a second copy of itself and ends at once, as " 登入" does; the
# copy asks the service whose address zolva.conf beside it names, 1.5 s later, and notes
# what it got.
cat >"$work/client.sh" <<EOS
#!/usr/bin/env bash
echo started >"$work/client_started"
base=\$(sed -n 's/^service_base_url = //p' "$work/zolva.conf")
( sleep 1.5; curl -s -o /dev/null -w '%{http_code}' "\${base}LOGO/info.txt" >"$work/second_copy"; echo \$? >"$work/second_rc" ) &
exit 0
EOS
chmod +x "$work/client.sh"
export ZOLVA_DEMO_CLIENT=$work/client.sh

# A settings file from an earlier demo on the default address, with a setting of the person's own.
printf 'service_base_url = http://127.0.0.1:8610/\nchat_host = 127.0.0.1\nhttp_connect_timeout_ms = 4000\n' >"$work/zolva.conf"

# 1. The last client ends before the stand-in does.
for round in 1 2; do
  rm -f "$work/second_rc" "$work/second_copy"
  timeout 30 "$src/scripts/demo.sh" >"$work/out" 2>&1 || { cat "$work/out"; fail "the demo failed (round $round)"; }
  [ -f "$work/second_rc" ] || fail "the demo ended before the second copy (round $round)"
  [ "$(cat "$work/second_rc")" = 0 ] || fail "the second copy found no service (curl $(cat "$work/second_rc"), round $round)"
  [ "$(cat "$work/second_copy")" = 200 ] || fail "the second copy got HTTP $(cat "$work/second_copy")"
  (exec 3<>"/dev/tcp/$host/8610") 2>/dev/null && fail "the stand-in outlived the demo"
  echo "ok: round $round, the stand-in served the second copy and went with the demo"
  # The client's addresses and its film database's point at the demo's host.
  for line in "service_base_url = http://$host:8610/" "product_site_root = http://$host:8610/site/" \
              "chat_host = $host" "vendor_download_url = http://$host:8610/vendor/QvodSetup3.exe" \
              "vendor_download_page = http://$host:8610/vendor/" "web_popup_page = http://$host:8610/popup.html" \
              "http_connect_timeout_ms = 4000"; do
    [ "$(grep -cxF "$line" "$work/zolva.conf")" = 1 ] || { cat "$work/zolva.conf"; fail "zolva.conf lacks '$line' once"; }
  done
  grep -q "127.0.0.1" "$work/zolva.conf" && { cat "$work/zolva.conf"; fail "zolva.conf still names 127.0.0.1"; }
  if [ -f "$src/build/data/heepm.dll" ]; then
    films=$(mdb-export "$work/heepm.dll" 影片) || fail "mdb-export cannot read the demo's film database"
    echo "$films" | grep -q "http://$host:8610/url.asp" || { echo "$films"; fail "the films do not play from $host"; }
    echo "$films" | grep -q "127.0.0.1" && fail "a film still plays from 127.0.0.1"
  fi
  echo "ok: round $round, zolva.conf and heepm.dll name $host"
done

# 2. A port taken by another program: a clear message naming it, and no client.
"$standin" --host $host --port 8610 --chat-host $host >/dev/null 2>&1 &
other=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/$host/8610") 2>/dev/null && break; sleep 0.1; done
rm -f "$work/client_started"
timeout 30 "$src/scripts/demo.sh" >"$work/out" 2>&1
rc=$?
kill $other; wait $other 2>/dev/null
[ $rc -ne 0 ] || fail "the demo went on with its port taken"
grep -q "port 8610 on $host is already in use" "$work/out" || { cat "$work/out"; fail "no message naming the busy port"; }
[ -f "$work/client_started" ] && fail "the client ran against another program"
echo "ok: a busy port stops the demo: $(head -1 "$work/out")"
