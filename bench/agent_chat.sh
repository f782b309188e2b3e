#!/usr/bin/env bash
# Local agent chat: 1,000 streamed message chunks from the fake agent to the drawer's text on
# screen, against a bare channel listener in the same page, through the real command driver.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/agent_chat/bench.mjs
