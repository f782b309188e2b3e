#pragma once
// Running command-line programs as children: the one place the native half
// starts a process. Every child gets its own session and process group, stdin
// from /dev/null (unless piped), and an environment block built for it alone.

#include "core/app_error.hpp"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor::process {

struct ProcessDescription {
  // A bare name looked up on PATH, or a path containing "/".
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  // Added to the inherited environment; an added name replaces an inherited one.
  std::vector<std::pair<std::string, std::string>> env;
  // Names removed from the inherited environment.
  std::vector<std::string> env_remove;
};

// The three ways of naming a failure of `run_with_timeout`.
enum class Wording { Git, Program, TerminalLaunch };

// Runs the child to its end or its time limit and answers its trimmed standard
// output (exit code 0) or an AppError worded for the caller. `label` names the
// command in failure texts: the joined git arguments, or the program.
Result<std::string> run_with_timeout(ProcessDescription description, std::chrono::seconds limit,
                                     std::string_view label, Wording wording);

// --- lower level, for children that live as long as their owner -----------

struct SpawnError {
  int error = 0;            // errno, or 0 when the program was not found
  std::string description;  // "program not found" or the system's text
};

struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;   // only when piped
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts a child in a new session with its output on two O_CLOEXEC pipes.
std::expected<Child, SpawnError> spawn(const ProcessDescription& description, bool pipe_stdin);

// Kills the child's whole process group.
void kill_group(pid_t pid);

// The environment block for a child: ours, less `remove`, with `added` in order.
std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& added,
                                           const std::vector<std::string>& remove = {});

}  // namespace vexlor::process
