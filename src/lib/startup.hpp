#pragma once
// Start-up and life cycle of the program.

#include "config/assets.hpp"
#include "core/app_error.hpp"
#include "shell/app.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlor::lib {

struct RunOptions {
  std::vector<std::string> args;  // the process's arguments, program name first
  std::function<Result<std::shared_ptr<shell::Backend>>()> make_backend;
  shell::InvokeHandler handle_invoke;  // the command table
  const config::AssetTable* assets = nullptr;
  unsigned worker_threads = 0;
  // Adjusts the updater's settings read from the configuration (tests).
  shell::UpdaterSettingsHook adjust_updater;
  shell::App::TraceFn trace;  // records each start-up step (tests)
};

struct RunOutcome {
  int code = 0;
  bool restart = false;  // start the executable again
};

// Removes `ANTHROPIC_API_KEY` from the process environment, so that no child
// started later (agents, the Claude Code tool, git) inherits it. Not setting
// it is no error; when the removal itself fails the process ends at once.
// Call it first thing in `main`, before any thread exists: the environment is
// not safe to change while other threads may read it.
void remove_inherited_api_key();

// Raises the soft limit on open files to the hard one: every connection,
// pipe and git child costs descriptors, and the default soft limit is small.
// A failure is reported on standard error and start-up goes on. Called next
// to `remove_inherited_api_key`.
void raise_open_file_limit();

// Everything from preparing the environment to the end of the event loop.
RunOutcome run_app(RunOptions options);
// `run_app`, then the process ends with its code (or replaces itself when a
// restart was asked for).
[[noreturn]] void run(RunOptions options);

Status setup_app(shell::App& app);
void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event);
void handle_run_event(shell::App& app, shell::RunEvent& event);
void handle_second_instance(shell::App& app, const shell::SecondLaunch& launch);

// The local MCP server's start, called by `setup_app`. It has nothing to start
// until the server module is linked in.
Status start_local_mcp_server(shell::App& app);

}  // namespace vexlor::lib
