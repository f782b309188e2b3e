#pragma once
// The program's 41 commands: their names, where each runs, how it reads its
// arguments and which routine does its work.

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "lib/commands/args.hpp"
#include "lib/commands/dispatch.hpp"
#include "lib/meeting_prompt/meeting_prompt.hpp"
#include "lib/system_audio/system_audio.hpp"

#include <filesystem>
#include <vector>

namespace vexlor::commands {

// What the commands need of the desktop shell besides the meeting prompt's
// windows and events.
class ShellServices : public meeting_prompt::WindowHost {
 public:
  // Puts a menu with these texts on the tray icon; fails with the tray's own
  // texts ("the tray icon is gone", …).
  virtual Status set_tray_labels(const TrayLabels& labels) = 0;
  // Opens a file with the user's default application without waiting for it;
  // the error describes why the launcher refused.
  virtual Status open_path(const std::filesystem::path& file) = 0;
};

// The values the shell supplies to the commands; they outlive the table.
struct CommandContext {
  Runtime& runtime;
  std::filesystem::path app_data_dir;
  ShellServices& shell;
  meeting_prompt::MeetingPromptState& meeting_prompt;
  system_audio::SystemAudioState& system_audio;
};

// The 41 commands in table order.
std::vector<Command> command_table(CommandContext& context);

}  // namespace vexlor::commands
