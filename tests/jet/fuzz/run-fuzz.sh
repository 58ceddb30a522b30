#!/usr/bin/env bash
# Builds the Jet reader's fuzz targets with clang (libFuzzer + AddressSanitizer)
# and runs one of them.
#   tests/jet/fuzz/run-fuzz.sh BUILD_DIR [reader|query] [SECONDS] [JOBS]
# BUILD_DIR is a configured build tree whose data/ holds the generated Jet
# files (they seed the corpus). Crashes land in BUILD_DIR/fuzz/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../../src" && pwd)
build=$(cd "$1" && pwd)
target=${2:-reader}
seconds=${3:-600}
jobs=${4:-2}
out=$build/fuzz/$target
mkdir -p "$out/corpus"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address -I"$src" $(pkg-config --cflags libmdb glib-2.0))
libs=$(pkg-config --libs libmdb glib-2.0)
case $target in
  reader)
    clang++ "${flags[@]}" "$here/fuzz_jet_reader.cpp" "$src/platform/jet/snapshot.cpp" $libs -o "$out/fuzz"
    cp -n "$build"/data/channel_database_seed "$build"/data/fixtures/*.mdb "$here"/../data/*.mdb "$out/corpus/" 2>/dev/null || true
    max_len=65536 ;;
  query)
    clang++ "${flags[@]}" "$here/fuzz_jet_query.cpp" "$src/platform/jet/sql.cpp" $libs -o "$out/fuzz"
    printf 'select * from T where C like ? or D like ?\n%%a[b-c]_%%' > "$out/corpus/seed1"
    max_len=4096 ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
cd "$out"
# Keep going after a crash so one run shows every kind of failure.
exec ./fuzz -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
  -rss_limit_mb=2048 -artifact_prefix="$out/" corpus
