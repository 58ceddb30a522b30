#!/usr/bin/env bash
# Interleaved cold starts: bare Qt window, web view with the page given
# (default about:blank). Prints the medians and their ratio.
# usage: run.sh BUILD_DIR [PAGE] [PAIRS]
set -euo pipefail
dir="$1/bench/web_view"
page="${2:-about:blank}"
pairs="${3:-7}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  dir="$1"; page="$2"; pairs="$3"
  for i in $(seq "$pairs"); do
    echo "bare $("$dir/bare_window_start" 2>/dev/null)"
    echo "web $("$dir/web_view_start" "$page" 2>/dev/null)"
  done' _ "$dir" "$page" "$pairs" > "$out"
python3 - "$out" <<'PY'
import sys, statistics
runs = {"bare": [], "web": []}
for line in open(sys.argv[1]):
    kind, *fields = line.split()
    runs[kind].append({k: float(v) for k, v in (f.split("=") for f in fields)})
med = {k: {f: statistics.median(r[f] for r in v) for f in v[0]} for k, v in runs.items()}
for k in ("bare", "web"):
    m = med[k]
    print("%-5s start %7.1f ms  own RSS %6.1f MB  PSS of process tree %6.1f MB"
          % (k, m["ms"], m["rss_kb"] / 1024, m["pss_kb"] / 1024))
print("web/bare: start x%.1f, memory x%.1f"
      % (med["web"]["ms"] / med["bare"]["ms"], med["web"]["pss_kb"] / med["bare"]["pss_kb"]))
PY
