#!/usr/bin/env bash
# Message bodies through MessageBody in headless Chromium, against bare react-markdown + remark-gfm.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/chat_body/bench.mjs
