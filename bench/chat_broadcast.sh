#!/usr/bin/env bash
# One chat message insert heard by 20 subscribed clients, against a plain insert round trip.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npx tsx bench/chat-broadcast.ts
