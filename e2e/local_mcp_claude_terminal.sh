#!/usr/bin/env bash
# Opening Claude Code (a fake on PATH) in the system's real terminal emulator
# on a virtual X display: the prompt and the folders arrive unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=build/tests/claude/claude_tests
if [[ ! -x "$tests" ]]; then
  cmake --build build --target claude_tests
fi
# The window's shell after Claude Code ends is a plain one; Xvfb going away
# at the end closes the window.
VEXLOR_TEST_REAL_TERMINAL=1 SHELL=/bin/sh xvfb-run -a "$tests" --gtest_filter='ClaudeLaunch.RealTerminal*'
