#!/bin/bash
# Every benchmark against its anchor, in one run, on a Release build: one table
# of ratios (medians of interleaved pairs, cold and warm apart) with the load
# average before and after. Usage: bench/run.sh [build folder] (default build-release).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-release}
pairs=${PAIRS:-11}

log=$(mktemp)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
targets="zolva bare_qt_window bench_pairs bench_jet bench_player bench_qt_tree bench_labels"
# The chat benchmark is built when its folder defines it.
if grep -q "bench_chat" "$src/bench/chat/CMakeLists.txt" 2>/dev/null; then targets="$targets bench_chat"; fi
cmake --build "$build" -j"${JOBS:-8}" --target $targets >"$log" 2>&1 || { cat "$log"; exit 1; }
rm -f "$log"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/rows
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
pairs_bin=$build/bench/pairs/bench_pairs
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Start-up: the client's own executable until the login window's first paint.
(cd "$build/src" && ZOLVA_EXIT_AT_FIRST_PAINT=1 "$pairs_bin" startup "$pairs" -- ./zolva -- \
  "$build/bench/startup/bare_qt_window" 2>/dev/null) >>"$out"

# Channel database: cold per fresh process, at three sizes, against one mdb-export.
for n in 2000 20000 200000; do
  "$build/bench/jet/bench_jet" make $n "$work/tv$n.dll"
  "$pairs_bin" "db_$n" "$pairs" -- "$build/bench/jet/bench_jet" run "$work/tv$n.dll" -- \
    mdb-export "$work/tv$n.dll" 电视列表 >>"$out"
done
# Peak memory with 20,000 channels in the tree: read ahead (comparison forms prepared) against read directly.
"$pairs_bin" db_20000_tree_prefetched_vs_direct 3 -- "$build/bench/jet/bench_jet" hold "$work/tv20000.dll" prefetched -- \
  "$build/bench/jet/bench_jet" hold "$work/tv20000.dll" direct | grep MEM >>"$out"

# Player, cold and warm, against mpv.
"$build/bench/player/bench_player" "$pairs" >>"$out"

# The Qt tree against a plain QTreeWidget: time to filled and the longest heartbeat gap,
# then the main window's own routine on the channel database; each one's peak memory.
for n in 2000 20000 200000; do
  "$build/bench/qt_tree/bench_qt_tree" "$pairs" $n 2>/dev/null >>"$out"
done
for n in 20000 200000; do
  "$build/bench/qt_tree/bench_qt_tree" routine "$pairs" "$work/tv$n.dll" 2>/dev/null >>"$out"
done
"$pairs_bin" qt_tree_process 3 -- "$build/bench/qt_tree/bench_qt_tree" ours 20000 -- \
  "$build/bench/qt_tree/bench_qt_tree" plain 20000 2>/dev/null | grep MEM >>"$out"

# A text of megabytes in a label: the upgrade window's release notes at 1 MB and just
# under the 16 MB reply cap, against one line in the same label.
"$build/bench/labels/bench_labels" "$pairs" 2>/dev/null >>"$out"

# Chat flood, when built (its own rows), bounded in time: CHAT_TIMEOUT seconds, 0 skips it.
chat_timeout=${CHAT_TIMEOUT:-600}
if [ -x "$build/bench/chat/bench_chat" ] && [ "$chat_timeout" != 0 ]; then
  timeout "$chat_timeout" "$build/bench/chat/bench_chat" 2>/dev/null | grep -E "^(ROW|MEM) " >>"$out" ||
    echo "ROW chat(failed_or_timed_out) 0 0 0 0" >>"$out"
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before   after: $load_after   ($(nproc) processors)"
awk '
BEGIN {
  goal["startup"] = 1.5; goal["db_20000/open_tree_prefetched"] = 0.5; goal["db_20000/first_search_prefetched"] = 0.1
  goal["db_20000/open_tree"] = 0.5; goal["db_20000/first_search"] = 0.1
  goal["player_cold"] = 0.8; goal["player_warm"] = 1.0
  goal["chat_view_10MB"] = 3; goal["chat_view_50MB"] = 3
  printf "%-36s %12s %12s %8s %6s %6s\n", "row (ours against anchor)", "ours ms", "anchor ms", "ratio", "goal", "pairs"
}
$1 == "ROW" { printf "%-36s %12.2f %12.2f %8.3f %6s %6d%s\n", $2, $3, $4, $5, ($2 in goal) ? "<=" goal[$2] : "", $6, (NF >= 8) ? sprintf("  ratios %.3f-%.3f", $7, $8) : "" }
$1 == "MEM" { mem[++m] = sprintf("%-36s %12.1f %12.1f", $2 " peak MB", $3, $4) }
END { for (i = 1; i <= m; ++i) print mem[i] }
' "$out"
cat <<'NOTE'
anchors: startup - a bare Qt window to its first paint; db_N - one mdb-export of the channel table (N channels),
whole process; player_cold - mpv's own load-to-playback in a fresh mpv (timed by its script), ours from making the
player (prepared ahead as the program does) with the URL, _unprepared without that preparation, _process - both
from process start; player_warm - loadfile in one running mpv (JSON IPC); "ratios" - quartiles of the pairs' ratios; qt_tree - a plain QTreeWidget with the same items
(qt_tree_N: until filled and painted; _stall_N: the longest gap of a 1 ms heartbeat meanwhile; _routine: the
main window's tree routine on the channel database against a plain QTreeWidget filled from the same queries;
_routine_first_stall: our first build on the opened database, its comparison index built in it).
db_N rows are times inside one fresh process each: open/tree/open_tree/first_search on the GUI thread (the open
reading the file itself), tree_warm/later_search repeated in that process, *_prefetched with the read started
ahead on a worker (as the main window does) and done before the open, prefetch_read the read itself.
label_text_N: the upgrade window's release-notes label given N of text against one line: _shown from the text's
arrival to the window painted, _first_paint that paint alone, _repaint a later paint of the same text.
db_N peak memory is of that process, which holds two copies of the database at once; the
db_20000_tree_prefetched_vs_direct line is one copy, tree built and one search done.
NOTE
