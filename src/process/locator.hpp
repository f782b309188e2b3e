#pragma once
// Finding a command-line program by its bare name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::process {

// The rule applied to the output of the Windows `where` tool: the first line
// ending in ".cmd", ".exe" or ".bat" (any case), else the first line; lines
// trimmed, blank ones skipped.
std::optional<std::string> pick_where_line(std::string_view output);

// Searches a PATH value: absolute entries only (empty and relative ones are
// skipped), the first regular, executable file.
std::optional<std::filesystem::path> search_path(std::string_view name, std::string_view path_value);

// Locates a program on this process's PATH; nothing when it is not there.
std::optional<std::string> find_executable(std::string_view name);

}  // namespace vexlor::process
