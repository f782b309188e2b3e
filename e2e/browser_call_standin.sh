#!/usr/bin/env bash
# Browser test of the call stand-in: two headless Chromium pages with fake
# camera and microphone join one call through the local cloud and see and
# hear each other. Chromium offers no loopback ICE candidates, so the test
# runs inside a private network namespace (loopback plus a veth pair on
# 198.18.0.0/15) that it makes itself; no traffic leaves it.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node e2e/browser/netns.mjs -- node --test --test-concurrency=1 e2e/browser/call_standin.test.mjs
