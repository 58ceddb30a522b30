#!/usr/bin/env bash
# Fails, naming the files, when a C++ file tracked by git is not clang-format clean.
# Hand-laid tables sit between "// clang-format off" and "// clang-format on".
set -euo pipefail
cd "$(dirname "$0")/.."
# The layout is that of clang-format 14 (Debian 12); another version lays some lines out otherwise.
fmt=$(command -v clang-format-14 || command -v clang-format)
count=$(git ls-files '*.cpp' '*.h' | wc -l)
# One clang-format per batch of files, the batches side by side: one per file in turn
# took seconds before every build.
status=0
errors=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -P"$(nproc)" -n 16 "$fmt" --dry-run --Werror 2>&1 >/dev/null) || status=$?
if [ "$status" -ne 0 ]; then
  bad=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
    <<<"$errors" | sort -u)
  if [ -n "$bad" ]; then
    echo "not formatted (run: clang-format -i FILE):" >&2
    while read -r f; do echo "  $f"; done <<<"$bad" >&2
  else
    # clang-format failed for another reason (a file it cannot read, a bad .clang-format).
    printf '%s\n' "$errors" >&2
  fi
  exit 1
fi
echo "format: $count files clean"
