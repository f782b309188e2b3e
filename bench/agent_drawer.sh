#!/usr/bin/env bash
# One more response chunk in the agent transcript with 2,000 items against 20, in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/agent_drawer/bench.mjs
