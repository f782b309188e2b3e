/*
 * Writes, compares and removes .desktop files in the user's XDG directories. Scheme handling and
 * autostart share one text builder and one writer: a non-empty scheme list produces a link
 * handler, an empty one a plain start entry. The file name comes from the identifier, so writing,
 * removing and testing for an entry must all use the same identifier.
 */
#include "shell/desktop_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vexlor::shell {

namespace fs = std::filesystem;

namespace {

// A relative or empty variable is ignored, as the XDG rules ask. With `XDG_CONFIG_HOME=conf` and
// `HOME=/home/u`, the fallback `.config` gives `/home/u/.config`.
fs::path xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/") / fallback;
}

// An Exec argument: double-quoted with the characters the format reserves
// escaped, and "%" doubled so it is no field code.
std::string exec_quote(const std::string& arg) {
  // The percent sign is doubled by adding one before the character itself: `50%` becomes `"50%%"`.
  std::string out = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A file that cannot be opened reads as empty text, which then differs from the wanted entry and
// leads to a rewrite.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Status write_atomically(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(AppError::io(ec));
  // The temporary file sits beside the target because `rename` replaces a file atomically only
  // within one file system.
  const fs::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(AppError::io_errno(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Synced before the rename, so the final name does not come to point at data that is not yet on
  // disk.
  const bool synced = written && ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // Kept before `unlink`, which may overwrite `errno`.
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(AppError::io_errno(err));
  }
  return ok();
}

}  // namespace

fs::path applications_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share") / "applications"; }
fs::path autostart_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart"; }

std::string desktop_entry_text(const DesktopEntry& entry, const std::vector<std::string>& schemes) {
  std::string text = "[Desktop Entry]\nType=Application\nName=" + entry.name + "\nExec=" +
                     exec_quote(entry.executable.string());
  if (!schemes.empty()) {
    // `%u` continues the Exec line, so it must come before the line break. For the scheme `vexlor`
    // the next line is `MimeType=x-scheme-handler/vexlor;`.
    text += " %u\nMimeType=";
    for (const auto& s : schemes) text += "x-scheme-handler/" + s + ";";
    text += "\nNoDisplay=true";
  }
  text += "\nTerminal=false\nStartupWMClass=" + entry.identifier + "\n";
  return text;
}

Result<bool> write_desktop_entry(const fs::path& dir, const DesktopEntry& entry,
                                 const std::vector<std::string>& schemes) {
  const fs::path path = dir / (entry.identifier + ".desktop");
  const std::string text = desktop_entry_text(entry, schemes);
  std::error_code ec;
  // An error while testing for the file counts as absent, so the write is tried and reports the
  // real problem.
  if (fs::exists(path, ec) && read_all(path) == text) return false;
  if (auto st = write_atomically(path, text); !st) return fail(st.error());
  return true;
}

std::vector<std::string> scheme_links(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& a : args) {
    for (const auto& s : schemes) {
      // The colon must follow the scheme directly: `vexlor:open` matches `vexlor`, `vexlorx:open`
      // does not. The comparison is case-sensitive.
      if (a.size() > s.size() && a.compare(0, s.size(), s) == 0 && a[s.size()] == ':') {
        links.push_back(a);
        // One match is enough; going on could add the same argument twice if a scheme is listed
        // twice.
        break;
      }
    }
  }
  return links;
}

Status set_autostart(const DesktopEntry& entry, bool enabled) {
  if (enabled) {
    // The empty scheme list leaves out the link argument and `NoDisplay`. Whether the file was
    // really rewritten does not matter here, only failure does.
    auto written = write_desktop_entry(autostart_dir(), entry, {});
    if (!written) return fail(written.error());
    return ok();
  }
  std::error_code ec;
  // Removing a file that does not exist sets no error, so disabling twice succeeds.
  fs::remove(autostart_dir() / (entry.identifier + ".desktop"), ec);
  if (ec) return fail(AppError::io(ec));
  return ok();
}

// Only existence counts, not the content; a lookup error reads as disabled.
bool autostart_enabled(std::string_view identifier) {
  std::error_code ec;
  return fs::exists(autostart_dir() / (std::string(identifier) + ".desktop"), ec);
}

}  // namespace vexlor::shell
