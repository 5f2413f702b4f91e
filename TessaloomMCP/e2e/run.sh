#!/usr/bin/env bash
# Installs the pinned MCP SDK from its lock file and runs one end-to-end client script of
# this folder with the arguments that follow it.
#   run.sh client.mjs <tessaloom-mcp> <canned app server>
#   run.sh headless-app-client.mjs <arguments, see the script>
set -euo pipefail
cd "$(dirname "$0")"
script=$1
shift
npm ci --no-audit --no-fund --loglevel=error --prefer-offline
exec node "$script" "$@"
