#!/usr/bin/env bash
# Load check of the local cloud: REST reads and realtime broadcasts through its loopback server.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npm run --silent bench
