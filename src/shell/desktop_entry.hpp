#pragma once
// The desktop's view of the program: the .desktop entry that makes it the
// handler of its URL schemes, and the start-at-login entry.

#include "core/app_error.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::shell {

struct DesktopEntry {
  std::string identifier;  // "com.vexlor.desktop"
  std::string name;        // "Vexlor"
  std::filesystem::path executable;
};

// "$XDG_DATA_HOME/applications" (default ~/.local/share/applications).
std::filesystem::path applications_dir();
// "$XDG_CONFIG_HOME/autostart" (default ~/.config/autostart).
std::filesystem::path autostart_dir();

// The text of the entry; with `schemes`, it handles "x-scheme-handler/{scheme}"
// and takes the link as its one argument.
std::string desktop_entry_text(const DesktopEntry& entry, const std::vector<std::string>& schemes);

// Writes `{dir}/{identifier}.desktop` when its text differs (atomically);
// answers whether it was written.
Result<bool> write_desktop_entry(const std::filesystem::path& dir, const DesktopEntry& entry,
                                 const std::vector<std::string>& schemes);

// The arguments that are links of one of `schemes` ("vexlor:…").
std::vector<std::string> scheme_links(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// Start at login.
Status set_autostart(const DesktopEntry& entry, bool enabled);
bool autostart_enabled(std::string_view identifier);

}  // namespace vexlor::shell
