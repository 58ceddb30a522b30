# Sourced by the demo tests. The demo's ports are fixed, so another run of a test, or a
# demo, can only sit beside this one on another address: free_host prints a random
# 127.a.b.c where none of them answers.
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
