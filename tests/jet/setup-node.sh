#!/usr/bin/env bash
# Installs the second Jet reader the tests compare against (npm mdb-reader,
# version pinned in node/package-lock.json) into tests/jet/node/node_modules.
set -euo pipefail
cd "$(dirname "$0")/node"
if [ -f node_modules/mdb-reader/package.json ] &&
   grep -q '"version": "3.2.0"' node_modules/mdb-reader/package.json; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
