#pragma once
// The tray icon and its menu: show the main window, open the meetings view,
// quit.

#include "core/app_error.hpp"
#include "shell/app.hpp"

#include <string>

namespace vexlor::lib {

struct TrayLabels {
  std::string open = "Open Vexlor";
  std::string meetings = "Record meeting notes";
  std::string quit = "Quit Vexlor";
};

inline constexpr std::string_view kTrayId = "main";

Result<shell::Menu> build_tray_menu(shell::App& app, const TrayLabels& labels);
Status build_tray_icon(shell::App& app);
// The body of the `set_tray_labels` command: null, or one of its failure texts.
Result<shell::Json> set_tray_labels(shell::App& app, const TrayLabels& labels);

void handle_menu_event(shell::App& app, const std::string& id);
void handle_tray_menu_event(shell::App& app, const std::string& id);
void show_main_window(shell::App& app);

}  // namespace vexlor::lib
