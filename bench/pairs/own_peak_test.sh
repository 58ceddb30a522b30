#!/bin/bash
# bench_pairs gives each command its own peak memory: not ours (which holds
# a command's output while it reads it), and not what the command ran; a hung
# command is killed at its time limit.
# usage: own_peak_test.sh BENCH_PAIRS
set -euo pipefail
pairs=$1
fail=0
# name, A, B, then the bounds in MB of A's and B's figures.
check() {
  local name=$1 a=$2 b=$3 a_min=$4 a_max=$5 b_min=$6 b_max=$7 line
  line=$("$pairs" "$name" 2 -- sh -c "$a" -- sh -c "$b" | grep '^MEM ')
  read -r _ _ ma mb <<<"$line"
  if ! awk -v a="$ma" -v b="$mb" -v a0="$a_min" -v a1="$a_max" -v b0="$b_min" -v b1="$b_max" \
       'BEGIN { exit !(a >= a0 && a <= a1 && b >= b0 && b <= b1) }'; then
    echo "FAIL $name: $line (want A in [$a_min, $a_max], B in [$b_min, $b_max] MB)"
    fail=1
  else
    echo "ok   $name: $line"
  fi
}
# 80 MB of output, then a command that uses almost nothing.
check big_output 'head -c 80000000 /dev/zero' 'exec true' 0 20 0 20
# A command that touches 96 MB and holds it until it exits.
check own_block 'exec python3 -c "x = bytearray(96 << 20)"' 'exec true' 96 200 0 20
# A process the command starts is not the command: its memory is its own.
check child 'python3 -c "x = bytearray(64 << 20)"; exit 0' 'exec true' 0 20 0 20
# A command that hangs is killed at its time limit and fails the run.
start=$(date +%s)
if BENCH_COMMAND_TIMEOUT_S=1 "$pairs" hang 1 -- sleep 600 -- true >/dev/null 2>&1; then
  echo "FAIL hang: the run of a hung command succeeded"; fail=1
elif [ $(($(date +%s) - start)) -ge 60 ]; then
  echo "FAIL hang: the hung command was not killed at its limit"; fail=1
else
  echo "ok   hang: killed at its limit"
fi
exit $fail
