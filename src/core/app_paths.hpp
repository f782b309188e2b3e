#pragma once
// Where the application keeps its data: $XDG_DATA_HOME/com.vexlor.desktop
// (default ~/.local/share/com.vexlor.desktop).

#include <filesystem>
#include <string_view>

namespace vexlor {

inline constexpr std::string_view kAppIdentifier = "com.vexlor.desktop";

std::filesystem::path app_data_dir();

}  // namespace vexlor
