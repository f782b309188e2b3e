#pragma once
// Where the application keeps its data: $XDG_DATA_HOME/com.vexlor.desktop
// (default ~/.local/share/com.vexlor.desktop).

#include <filesystem>
#include <string_view>

namespace vexlor {

inline constexpr std::string_view kAppIdentifier = "com.vexlor.desktop";

// The folder, created (with its missing parents) readable by its owner only.
std::filesystem::path app_data_dir();

// Creates `dir` with mode 0700 (its missing parents as usual), or narrows an
// existing folder of this user to its owner; failures are left to the first
// use of the folder.
void ensure_private_dir(const std::filesystem::path& dir);

}  // namespace vexlor
