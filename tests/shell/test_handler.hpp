#pragma once
// A few commands for the shell's end-to-end tests and benchmarks, linked into
// the test build of the app only.

#include "shell/command.hpp"

namespace vexlor::testing {

bool handle_test_command(shell::CommandRequest& request);

}  // namespace vexlor::testing
