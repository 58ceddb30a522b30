#!/bin/bash
# The benchmarks against their anchors, in one run, on a Release build: one table
# of ratios (medians of interleaved pairs, cold and warm apart) with the load
# average before and after. Usage: [ROWS=display] bench/run.sh [build folder]
# (default build-release); ROWS=display: only the start-up, web view and
# on-screen player rows.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-release}
pairs=${PAIRS:-11}

log=$(mktemp)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
targets="zolva zolva_web_views bare_qt_window bench_pairs bench_jet bench_player bench_player_screen bench_qt_tree
  first_web_view bare_web_view bench_labels bench_signin"
# The chat benchmark is built when its folder defines it.
if grep -q "bench_chat" "$src/bench/chat/CMakeLists.txt" 2>/dev/null; then targets="$targets bench_chat"; fi
cmake --build "$build" -j"${JOBS:-8}" --target $targets >"$log" 2>&1 || { cat "$log"; exit 1; }
rm -f "$log"

work=$(mktemp -d)
xvfb_pid=
wm_pid=
trap '[ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
out=$work/rows
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
pairs_bin=$build/bench/pairs/bench_pairs
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# An X server of our own, on a display number it finds free (Xvfb writes it to
# the descriptor it is given once it listens), with no window manager; the
# rows run on it are what a person's display costs. The other rows stay offscreen.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
onx="env QT_QPA_PLATFORM=xcb"

# Start-up: the client's own executable until the login window's first paint, and
# until its window is mapped, against a bare Qt window; on the X server without a
# window manager, then with openbox running on it.
startup_rows() {
  (cd "$build/src" && ZOLVA_EXIT_AT_FIRST_PAINT=1 $onx "$pairs_bin" --mapped "$1" "$pairs" -- ./zolva -- \
    "$build/bench/startup/bare_qt_window" 2>/dev/null) >>"$out"
}
startup_rows startup
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
startup_rows startup_wm
kill "$wm_pid" && wait "$wm_pid" 2>/dev/null || true
wm_pid=
# The same without a display (Qt's offscreen platform): an extra row only.
(cd "$build/src" && ZOLVA_EXIT_AT_FIRST_PAINT=1 "$pairs_bin" startup_offscreen "$pairs" -- ./zolva -- \
  "$build/bench/startup/bare_qt_window" 2>/dev/null) >>"$out"

# The first web view a person opens, until its page is on the screen, against a bare
# QWebEngineView program (which, as root, must turn Chromium's sandbox off too).
page=$work/page.html
echo '<html><body style="background:#c80000"></body></html>' >"$page"
sandbox=
[ "$(id -u)" != 0 ] || sandbox=QTWEBENGINE_DISABLE_SANDBOX=1
$onx "$pairs_bin" web_view "$pairs" -- "$build/bench/web_view/first_web_view" "$build/src/zolva_web_views.so" "$page" -- \
  env $sandbox "$build/bench/web_view/bare_web_view" "$page" 2>/dev/null >>"$out" ||
  echo "ROW web_view(failed) 0 0 0 0" >>"$out"

# The player on the screen: a channel to its first frame, a channel switch, against mpv's own window.
$onx "$build/bench/player/bench_player_screen" "$pairs" 2>/dev/null >>"$out" ||
  echo "ROW player_on_screen(failed) 0 0 0 0" >>"$out"

# ROWS=display runs only the rows above (those on the X server, and the offscreen start-up).
if [ "${ROWS:-all}" != display ]; then
# Sign-in as a person makes it: the client's executable on the X server, 登录 clicked
# through xdotool, until the main window is drawn with its tree filled; then the first
# channel clicked, until its first picture. Against one mdb-export of the channel table,
# interleaved, at three sizes.
for n in 2000 20000 200000; do "$build/bench/jet/bench_jet" make $n "$work/tv$n.dll"; done
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
  -t 20 -c:v mpeg2video -q:v 4 -c:a mp2 -f mpegts "$work/clip.ts"
$onx "$build/bench/signin/bench_signin" "$pairs" "$build/src/zolva" "$work/clip.ts" \
  "$work/tv2000.dll" "$work/tv20000.dll" "$work/tv200000.dll" | grep -E "^(ROW|MEM) " >>"$out"
# What keeping a damaged file from harming the program costs: the read through the
# helper's child, against the same read in the process itself.
for n in 20000 200000; do
  "$build/bench/jet/bench_jet" isolation "$pairs" "$work/tv$n.dll" >>"$out"
done

# Channel database in a fresh process each, against one mdb-export: GUI-thread times
# inside that process (see the note), not a person's wait; that is the sign-in rows above.
for n in 2000 20000 200000; do
  "$pairs_bin" "db_$n" "$pairs" -- "$build/bench/jet/bench_jet" run "$work/tv$n.dll" -- \
    mdb-export "$work/tv$n.dll" 电视列表 >>"$out"
done
# Peak memory with 20,000 channels in the tree: read ahead (comparison helps prepared) against read directly.
"$pairs_bin" db_20000_tree_read_ahead_vs_direct 3 -- "$build/bench/jet/bench_jet" hold "$work/tv20000.dll" prefetched -- \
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
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before   after: $load_after   ($(nproc) processors)"
awk '
BEGIN {
  goal["startup"] = 1.5; goal["startup/mapped"] = 1.5; goal["startup_wm"] = 1.5; goal["startup_wm/mapped"] = 1.5
  memgoal["startup"] = 1.5; memgoal["startup_wm"] = 1.5
  goal["player_click_to_frame_on_screen"] = 1.0; goal["player_switch_to_frame_on_screen"] = 1.0
  goal["signin_20000"] = 1.0; goal["signin_200000"] = 1.0; goal["signin_first_channel_200000"] = 1.2
  goal["signin_stall_2000"] = 1.0; goal["signin_stall_20000"] = 1.0; goal["signin_stall_200000"] = 1.0
  goal["player_cold"] = 0.8; goal["player_warm"] = 1.0
  goal["chat_view_10MB"] = 3; goal["chat_view_50MB"] = 3
  printf "%-46s %12s %12s %8s %6s %6s\n", "row (ours against anchor)", "ours ms", "anchor ms", "ratio", "goal", "pairs"
}
$1 == "ROW" { ms[$2] = $3; printf "%-46s %12.2f %12.2f %8.3f %6s %6d%s\n", $2, $3, $4, $5, ($2 in goal) ? "<=" goal[$2] : "", $6, (NF >= 8) ? sprintf("  ratios %.3f-%.3f", $7, $8) : "" }
$1 == "MEM" { mem[++m] = sprintf("%-46s %12.1f %12.1f %8.3f %6s", $2 " peak MB", $3, $4, ($4 > 0) ? $3 / $4 : 0, ($2 in memgoal) ? "<=" memgoal[$2] : "") }
END {
  for (i = 1; i <= m; ++i) print mem[i]
  if (("signin_2000" in ms) && ("signin_20000" in ms) && ("signin_200000" in ms))
    printf "sign-in scaling, ms per 1,000 channels: 2k->20k %.2f, 20k->200k %.2f\n",
      (ms["signin_20000"] - ms["signin_2000"]) / 18, (ms["signin_200000"] - ms["signin_20000"]) / 180
}
' "$out"
cat <<'NOTE'
anchors: startup - a bare Qt window to its first paint (process end there), on our own Xvfb without a window
manager, startup_wm - the same with openbox, /mapped - until its window is mapped (MapNotify on the root),
startup_offscreen - the same on Qt's offscreen platform (an extra row, no display);
web_view/shown - the first web view opened as the client opens it (module loaded then), from process start until
its page's colour is on the screen, against a bare QWebEngineView program until the same; web_view/open_to_shown -
ours from the opening (after a first window's first paint) against the bare program's whole run;
player_click_to_frame_on_screen - the channel address written to the player unit until its first frame is on the
screen (player prepared as after the login window), against a cold `mpv --vo=x11` process until its first frame
is; player_switch_to_frame_on_screen - a channel switch until the new stream shows, against mpv's loadfile over
IPC until it shows; peak MB is each process's own (its VmHWM at its exit; mpv's while it plays);
db_N and signin_N - one mdb-export of the channel table (N channels), whole process;
signin_N: the zolva executable on the X server, from its receipt of the click on 登录 (account typed first,
through xdotool) until its first paint of the main window with the tree filled; the channel database is read from
the login window's start on, so by then it is read. _at_once: the account saved and 登录 clicked as soon as the
login window shows (the read, and the libmpv preparation the login window starts, still under way).
signin_first_channel_N: the click on the first channel (after opening its category) until the player's first
picture, against the same click at 20,000 channels; signin_stall_N: the longest the GUI thread did not answer
(1 ms heartbeat) from the main window's paint until that picture, against 50 ms. signin_N_main_window peak MB:
the client's own VmHWM at the main window's paint, against mdb-export's own (GNU time); signin_login_window:
the client's own VmHWM at the login window's first paint.
db_N_isolated_read: the read through a child of the helper process (answer in shared memory), against the same
read in the process itself: what the isolation costs. player_cold - mpv's own load-to-playback in a fresh mpv (timed by its script), ours from making the
player (prepared ahead as the program does) with the URL, _unprepared without that preparation, _process - both
from process start; player_warm - loadfile in one running mpv (JSON IPC); "ratios" - quartiles of the pairs' ratios; qt_tree - a plain QTreeWidget with the same items
(qt_tree_N: until filled and painted; _stall_N: the longest gap of a 1 ms heartbeat meanwhile; _routine: the
main window's tree routine on the channel database against a plain QTreeWidget filled from the same queries;
_routine_first_stall: our first build on the opened database, its comparison index built in it).
db_N rows are GUI-thread times inside one fresh process each, no person's wait (the signin rows are that):
open/tree/open_tree/first_search (the open reading the file itself), tree_warm/later_search repeated in that
process; gui_*_after_read_ahead with the read started ahead on a worker and finished before the clock starts,
read_ahead the read itself until the open has it.
label_text_N: the upgrade window's release-notes label given N of text against one line: _shown from the text's
arrival to the window painted, _first_paint that paint alone, _repaint a later paint of the same text.
db_N peak memory is of that process, which holds two copies of the database at once; the
db_20000_tree_read_ahead_vs_direct line is one copy, tree built and one search done.
NOTE
