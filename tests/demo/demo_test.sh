#!/usr/bin/env bash
# The demo script against a stand-in of its own on a loopback address of its own:
# a busy port stops it with a message naming the port and no client runs; the stand-in
# lives until the last client of the demo (a copy the first one started) has ended.
# Usage: demo_test.sh SOURCE_DIR STANDIN_BINARY
set -uo pipefail
src=$1
standin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The demo's ports are fixed, so another run of this test, or a demo, can only sit
# beside this one on another address: a random 127.a.b.c where none of them answers.
free_host() {
  local h p busy
  for _ in $(seq 50); do
    h=127.$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1))
    busy=
    for p in 8610 8080 1919 8989 1717; do
      (exec 3<>"/dev/tcp/$h/$p") 2>/dev/null && busy=1
    done
    [ -z "$busy" ] && { echo "$h"; return 0; }
  done
  return 1
}
host=$(free_host) || fail "no free loopback address"
export ZOLVA_DEMO_NO_BUILD=1 ZOLVA_DEMO_HOST=$host ZOLVA_DEMO_STANDIN=$standin DISPLAY=${DISPLAY:-:0}

# A client that starts a second copy of itself and ends at once, as " 登入" does; the
# copy asks the service 1.5 s later and notes what it got.
cat >"$work/client.sh" <<EOS
#!/usr/bin/env bash
echo started >"$work/client_started"
( sleep 1.5; curl -s -o /dev/null -w '%{http_code}' "http://$host:8610/LOGO/info.txt" >"$work/second_copy"; echo \$? >"$work/second_rc" ) &
exit 0
EOS
chmod +x "$work/client.sh"
export ZOLVA_DEMO_CLIENT=$work/client.sh

# 1. The last client ends before the stand-in does.
for round in 1 2; do
  rm -f "$work/second_rc" "$work/second_copy"
  timeout 30 "$src/scripts/demo.sh" >"$work/out" 2>&1 || { cat "$work/out"; fail "the demo failed (round $round)"; }
  [ -f "$work/second_rc" ] || fail "the demo ended before the second copy (round $round)"
  [ "$(cat "$work/second_rc")" = 0 ] || fail "the second copy found no service (curl $(cat "$work/second_rc"), round $round)"
  [ "$(cat "$work/second_copy")" = 200 ] || fail "the second copy got HTTP $(cat "$work/second_copy")"
  (exec 3<>"/dev/tcp/$host/8610") 2>/dev/null && fail "the stand-in outlived the demo"
  echo "ok: round $round, the stand-in served the second copy and went with the demo"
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
