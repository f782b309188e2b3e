#pragma once
// The rules every vault-relative path and file name passes before the file
// system or git is touched. All failures are Message errors that change
// nothing on disk.

#include "core/app_error.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::vault {

// The allowed attachment extensions, lower case, without the dot.
inline constexpr std::array<std::string_view, 70> ATTACHMENT_EXTENSIONS = {
    "png",  "jpg", "jpeg", "gif",  "webp", "svg", "avif", "bmp",  "ico",   "pdf",  "txt", "log", "json", "yaml",
    "yml",  "xml", "html", "htm",  "css",  "js",  "mjs",  "cjs",  "ts",    "tsx",  "jsx", "py",  "rb",   "go",
    "rs",   "java", "kt",  "swift", "c",   "h",   "cpp",  "hpp",  "cs",    "php",  "sh",  "sql", "toml", "ini",
    "conf", "diff", "patch", "csv", "tsv", "mp3", "wav",  "m4a",  "ogg",   "flac", "aac", "mp4", "webm", "mov",
    "m4v",  "avi", "docx", "doc",  "xlsx", "xls", "pptx", "ppt",  "zip",   "gz",   "tgz", "tar", "7z",   "rar"};

// The attachment extensions a file may be handed to the system's default
// application with: documents, pictures, sound, video and office files.
// Pages, scripts, source files and archives (whose default application may
// run them) are left out: those are saved or shown in their folder instead.
inline constexpr std::array<std::string_view, 30> OPEN_IN_APP_EXTENSIONS = {
    "png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico", "pdf", "txt",  "log",  "csv", "tsv", "mp3", "wav",
    "m4a", "ogg", "flac", "aac", "mp4", "webm", "mov", "m4v", "avi", "docx", "doc", "xlsx", "xls", "pptx", "ppt"};

// The name is a Markdown document or its extension is on the open-in-app list.
bool may_open_in_app(std::string_view name);

// True when the text holds a control character (C0, DEL or C1).
bool has_control_char(std::string_view text);

// Ends in ".md" in any letter case.
bool is_markdown_name(std::string_view path);

// The extension of the path's last "/"-piece is on the attachment list.
bool is_allowed_attachment(std::string_view path);

// The non-empty "/"-separated segments of a relative path.
Result<std::vector<std::string>> validate_relative_path(std::string_view path);

// Each of these answers the checked relative path (the segments joined).
Result<std::filesystem::path> validate_markdown_path(std::string_view path);
Result<std::filesystem::path> validate_attachment_path(std::string_view path);
Result<std::filesystem::path> resolve_doc_path(std::string_view path);
Result<std::filesystem::path> validate_docs_folder(std::string_view path);

// A single file name for the temporary attachment folder.
Status validate_temp_file_name(std::string_view name);

// Fails when an existing entry on the way from `base` (not examined itself)
// along `relative` is a symbolic link; stops at the first entry that does not
// exist.
Status ensure_no_symlinks(const std::filesystem::path& base, const std::filesystem::path& relative);

// The "symlinked paths are not allowed" failure for a checked relative path.
AppError symlink_refused(const std::filesystem::path& relative);

}  // namespace vexlor::vault
