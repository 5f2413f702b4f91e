#!/usr/bin/env bash
# Installs the pinned MCP SDK from its lock file and runs the end-to-end client.
#   run.sh <tessaloom-mcp> <canned app server>
set -euo pipefail
cd "$(dirname "$0")"
npm ci --no-audit --no-fund --loglevel=error --prefer-offline
exec node client.mjs "$1" "$2"
