#pragma once
// The desktop's default-application launcher: `xdg-open`, found on PATH.

#include "core/app_error.hpp"

#include <chrono>
#include <filesystem>

namespace vexlor::shell {

// Hands `file` to the launcher. A launcher that ends within `settle` answers
// by its exit status (its trimmed error output on failure); one still running
// then (some launchers run the application in the foreground) counts as a
// success and is left to run on, never killed, and reaped when it ends.
Status open_with_default_app(const std::filesystem::path& file,
                             std::chrono::milliseconds settle = std::chrono::seconds(3));

}  // namespace vexlor::shell
