/*
 * Finds a program by walking a PATH value entry by entry, and separately chooses one line from the
 * output of a lookup tool. `find_executable` feeds this process's PATH to `search_path`, which
 * stops at the first fit; `pick_where_line` works on text alone and touches no files.
 */
#include "process/locator.hpp"

#include "process/text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace vexlor::process {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

std::optional<std::string> pick_where_line(std::string_view output) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Output ending in a line break gives one last empty line, which is skipped; `start` then passes
  // the size and ends the loop.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_whitespace(line);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  // For the lines "C:\n\npm" and "C:\n\npm.cmd" the second wins, although it comes later.
  for (auto line : lines) {
    if (ends_with_ignoring_case(line, ".cmd") || ends_with_ignoring_case(line, ".exe") ||
        ends_with_ignoring_case(line, ".bat")) {
      return std::string(line);
    }
  }
  if (lines.empty()) return std::nullopt;
  return std::string(lines.front());
}

std::optional<std::filesystem::path> search_path(std::string_view name, std::string_view path_value) {
  // A name with a slash could lead out of the listed folders.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    const std::string_view dir = path_value.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(name);
    struct stat st {};
    // `stat` follows links, so a link to a regular file counts; the type check rejects folders,
    // which often carry the execute bit too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::path(candidate);
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_executable(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH is searched as an empty one and finds nothing.
  auto found = search_path(name, path != nullptr ? std::string_view(path) : std::string_view());
  if (!found) return std::nullopt;
  return found->string();
}

}  // namespace vexlor::process
