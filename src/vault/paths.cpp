#include "vault/paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace vexlor::vault {
namespace {

AppError invalid_path(std::string_view path) { return AppError::message("invalid document path: " + std::string(path)); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::filesystem::path join(const std::vector<std::string>& segments) {
  std::filesystem::path p;
  for (const auto& s : segments) p /= s;
  return p;
}

}  // namespace

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

bool is_markdown_name(std::string_view path) {
  if (path.size() < 3) return false;
  const std::string_view tail = path.substr(path.size() - 3);
  return tail[0] == '.' && ascii_lower(tail[1]) == 'm' && ascii_lower(tail[2]) == 'd';
}

namespace {

// The lower-cased extension of the path's last "/"-piece ("" when it has none).
std::string lower_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() > 5) return {};  // longer than every entry
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  return lower;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& ext) {
  return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

bool is_allowed_attachment(std::string_view path) { return listed(ATTACHMENT_EXTENSIONS, lower_extension(path)); }

bool may_open_in_app(std::string_view name) {
  return is_markdown_name(name) || listed(OPEN_IN_APP_EXTENSIONS, lower_extension(name));
}

Result<std::vector<std::string>> validate_relative_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/' || has_control_char(path)) {
    return fail(invalid_path(path));
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    if (!piece.empty()) {
      if (piece.front() == '.' || piece.find(':') != std::string_view::npos) return fail(invalid_path(path));
      segments.emplace_back(piece);
    }
    start = end + 1;
  }
  return segments;
}

Result<std::filesystem::path> validate_markdown_path(std::string_view path) {
  auto segments = validate_relative_path(path);
  if (!segments) return fail(segments.error());
  if (!is_markdown_name(path)) {
    return fail(AppError::message("only markdown documents are supported: " + std::string(path)));
  }
  return join(*segments);
}

Result<std::filesystem::path> validate_attachment_path(std::string_view path) {
  auto segments = validate_relative_path(path);
  if (!segments) return fail(segments.error());
  if (!is_allowed_attachment(path)) {
    return fail(AppError::message("unsupported attachment extension: " + std::string(path)));
  }
  return join(*segments);
}

Result<std::filesystem::path> resolve_doc_path(std::string_view path) {
  auto segments = validate_relative_path(path);
  if (!segments) return fail(segments.error());
  if (!is_markdown_name(path) && !is_allowed_attachment(path)) {
    return fail(AppError::message("unsupported file extension: " + std::string(path)));
  }
  return join(*segments);
}

Result<std::filesystem::path> validate_docs_folder(std::string_view path) {
  auto segments = validate_relative_path(path);
  if (!segments) return fail(segments.error());
  if (segments->size() < 2 || segments->front() != "docs") {
    return fail(AppError::message("folder must be under docs/: " + std::string(path)));
  }
  return join(*segments);
}

Status validate_temp_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\:") != std::string_view::npos ||
      has_control_char(name)) {
    return fail(AppError::message("invalid file name: " + std::string(name)));
  }
  if (may_open_in_app(name)) return ok();
  return fail(AppError::message("unsupported file extension: " + std::string(name)));
}

AppError symlink_refused(const std::filesystem::path& relative) {
  return AppError::message("symlinked paths are not allowed: " + relative.string());
}

Status ensure_no_symlinks(const std::filesystem::path& base, const std::filesystem::path& relative) {
  std::filesystem::path current = base;
  for (const auto& segment : relative) {
    current /= segment;
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) return ok();
    if (S_ISLNK(st.st_mode)) return fail(symlink_refused(relative));
  }
  return ok();
}

}  // namespace vexlor::vault
