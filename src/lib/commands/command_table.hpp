#pragma once
// The program's 41 commands: their names, where each runs, how it reads its
// arguments and which routine does its work.

#include "agent_run/registry.hpp"
#include "local_mcp/state.hpp"
#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "lib/commands/args.hpp"
#include "lib/commands/dispatch.hpp"
#include "lib/meeting_prompt/meeting_prompt.hpp"
#include "lib/system_audio/system_audio.hpp"
#include "lib/tray.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace vexlor::commands {

// What the commands need of the desktop shell besides the meeting prompt's
// windows and events.
class ShellServices : public meeting_prompt::WindowHost {
 public:
  // Puts a menu with these texts on the tray icon; fails with the tray's own
  // texts ("the tray icon is gone", …).
  virtual Status set_tray_labels(const lib::TrayLabels& labels) = 0;
  // Opens a file with the user's default application without waiting for it;
  // the error describes why the launcher refused.
  virtual Status open_path(const std::filesystem::path& file) = 0;
};

// The values the shell supplies to the commands; they outlive the table. A
// state that start-up did not place is null, and the commands that need it
// fail.
struct CommandContext {
  Runtime& runtime;
  std::filesystem::path app_data_dir;
  ShellServices& shell;
  std::shared_ptr<meeting_prompt::MeetingPromptState> meeting_prompt;
  std::shared_ptr<system_audio::SystemAudioState> system_audio;
  std::shared_ptr<agent_run::AgentRuns> agent_runs;
  std::shared_ptr<local_mcp::LocalMcpState> local_mcp;
};

// The 41 commands in table order.
std::vector<Command> command_table(CommandContext& context);

// The shell services of a running application.
class AppServices final : public ShellServices {
 public:
  explicit AppServices(shell::App& app) : app_(app) {}
  bool window_exists(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status unminimize_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  Status run_on_main_thread(std::function<void()> task) override;
  Status set_tray_labels(const lib::TrayLabels& labels) override;
  Status open_path(const std::filesystem::path& file) override;

 private:
  shell::App& app_;
};

// `handle_invoke`: the command handler start-up installs on the application.
// The table is built for the application of the first request it sees.
shell::InvokeHandler make_invoke_handler();

}  // namespace vexlor::commands
