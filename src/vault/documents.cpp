/*
 * The blocking operations turn a vault name and a caller's path into a checked pair of folder and
 * relative path, then work through helpers that open folders one by one without following links.
 * Most start with `prologue`; the move runs similar checks itself because it has two paths.
 * Writers call `check_new_names` before they create anything, since afterwards the new name would
 * already exist and be accepted. `read_document_nowait` stands apart as a quick attempt whose
 * empty answer sends the caller to the blocking read. The two atomic limits are state shared
 * between calls.
 */
#include "vault/documents.hpp"

#include "vault/base64.hpp"
#include "vault/beneath.hpp"
#include "vault/paths.hpp"
#include "vault/text.hpp"
#include "vault/vaults.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace vexlor::vault {
using namespace detail;

namespace {

// Loaded anew for each read, so a change applies from the next file on. They are two separate
// atomics: a call of `file_limits` during a change may see one new and one old value, but the
// readers here use one of them at a time.
std::atomic<std::size_t> g_document_bytes{FileLimits{}.document_bytes};
std::atomic<std::size_t> g_attachment_bytes{FileLimits{}.attachment_bytes};

}  // namespace

FileLimits file_limits() { return {g_document_bytes.load(), g_attachment_bytes.load()}; }

void set_file_limits(const FileLimits& limits) {
  g_document_bytes = limits.document_bytes;
  g_attachment_bytes = limits.attachment_bytes;
}

namespace {

using PathRule = Result<path> (*)(std::string_view);

// A vault's working folder and a checked path in it, walked for links.
struct Target {
  path vault;
  path relative;
};

// `rule` decides which paths an operation accepts, and its result, not `raw`, is what reaches the
// file system. A bad vault name is reported before a bad path. The sweep comes last, so a refused
// request does not start it.
Result<Target> prologue(const path& app_data_dir, std::string_view vault_name, std::string_view raw, PathRule rule) {
  auto vault = resolve_vault_dir(app_data_dir, vault_name);
  if (!vault) return fail(vault.error());
  auto relative = rule(raw);
  if (!relative) return fail(relative.error());
  if (auto clean = ensure_no_symlinks(*vault, *relative); !clean) return fail(clean.error());
  sweep_temp_files_once(*vault);
  return Target{std::move(*vault), std::move(*relative)};
}

Result<std::optional<std::string>> read_text(const Target& t, bool missing_ok) {
  auto data = read_file_beneath(t.vault, t.relative, missing_ok, file_limits().document_bytes);
  // Two cases leave here unchanged: a failure, and a missing file allowed by `missing_ok`. An
  // empty file is neither; it goes on as an empty string and succeeds.
  if (!data || !*data) return data;
  if (!is_valid_utf8(**data)) return fail(AppError::io("stream did not contain valid UTF-8"));
  return data;
}

Result<std::optional<std::string>> read_base64(const Target& t, bool missing_ok) {
  // The limit counts the file's raw bytes. Base64 makes 4 characters of 3 bytes, so an attachment
  // at the default 256 MiB gives about 341 MiB of text.
  auto data = read_file_beneath(t.vault, t.relative, missing_ok, file_limits().attachment_bytes);
  if (!data || !*data) return data;
  return std::optional<std::string>(encode_base64(**data));
}

int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system that lacks the flag and ENOSYS from a kernel without the call.
  // Any other errno, EEXIST included, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: a hard link also never replaces.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  ::unlinkat(from_dir, from, 0);
  return 0;
}

// Opens `name` below `dir` with lookups served from the kernel's caches only
// (none waits for the disk); an invalid descriptor when that fails for any
// reason, a kernel without openat2 included.
UniqueFd open_cached(int dir, const char* name, std::uint64_t flags, std::uint64_t resolve) {
  // Zeroed because openat2 fails with EINVAL when `mode` is set without a file being created.
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = resolve | RESOLVE_CACHED;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

}  // namespace

Result<std::string> read_document_blocking(const path& app_data_dir, std::string_view vault_name,
                                           std::string_view doc) {
  auto t = prologue(app_data_dir, vault_name, doc, validate_markdown_path);
  if (!t) return fail(t.error());
  auto text = read_text(*t, false);
  if (!text) return fail(text.error());
  // With `missing_ok` false a missing file is already an error above, so the optional holds text
  // here.
  return std::move(**text);
}

std::optional<std::string> read_document_nowait(const path& app_data_dir, std::string_view vault_name,
                                                std::string_view doc, std::size_t max_bytes) {
  // An empty `app_data_dir` would make the path below relative ("vaults/name/.git") and so
  // dependent on the process's current folder.
  if (app_data_dir.empty() || !validate_vault_name(vault_name)) return std::nullopt;
  auto relative = validate_markdown_path(doc);
  if (!relative) return std::nullopt;
  // The vault's folder may be reached through links, as `resolve_vault_dir`
  // allows; its .git must be a folder there (the blocking read also takes a
  // linked one: that case is left to it), and below the vault no link is
  // followed. The document is opened from .git's parent, the vault's folder
  // itself, which saves opening that folder on its own; the checked path
  // holds no "." or ".." piece, so it cannot climb out.
  const path git = app_data_dir / "vaults" / std::string(vault_name) / ".git";
  // O_PATH gives a mere starting point for the next lookup, without opening the folder for
  // reading. O_NOFOLLOW concerns the last piece alone, so links before .git are still followed.
  auto git_dir = open_cached(AT_FDCWD, git.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
  if (!git_dir) return std::nullopt;
  // "docs/a.md" becomes "../docs/a.md", which from the vault's .git leads to docs/a.md in the
  // vault.
  const std::string from_git = "../" + relative->string();
  auto file = open_cached(git_dir.get(), from_git.c_str(), kReadFlags, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (!file) return std::nullopt;
  // The smaller limit wins, so a caller's larger `max_bytes` cannot bring back a document that the
  // blocking read would refuse as too large.
  auto text = read_regular(file.get(), std::min(max_bytes, file_limits().document_bytes), true);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

Result<std::optional<std::string>> read_doc_source_blocking(const path& app_data_dir, std::string_view vault_name,
                                                            std::string_view doc) {
  auto t = prologue(app_data_dir, vault_name, doc, validate_markdown_path);
  if (!t) return fail(t.error());
  return read_text(*t, true);
}

Status write_document_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view doc,
                               std::string_view markdown) {
  auto t = prologue(app_data_dir, vault_name, doc, validate_markdown_path);
  if (!t) return fail(t.error());
  // A document that already exists passes, so overwriting is not hindered by its name; only
  // segments about to be created are judged.
  if (auto fresh = check_new_names(t->vault, t->relative, doc); !fresh) return fail(fresh.error());
  return write_file_beneath(t->vault, t->relative, markdown);
}

Status move_document_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view from_path,
                              std::string_view to_path) {
  auto vault = resolve_vault_dir(app_data_dir, vault_name);
  if (!vault) return fail(vault.error());
  auto from = resolve_doc_path(from_path);
  if (!from) return fail(from.error());
  auto to = resolve_doc_path(to_path);
  if (!to) return fail(to.error());
  // Both paths are checked before anything changes, so a refused destination leaves the source
  // where it is.
  if (auto clean = ensure_no_symlinks(*vault, *from); !clean) return fail(clean.error());
  if (auto clean = ensure_no_symlinks(*vault, *to); !clean) return fail(clean.error());

  // Failures to reach the source are reported as a missing file under the caller's own spelling; a
  // symbolic link is told apart, as it is refused rather than absent.
  const auto not_found = [&] { return fail(AppError::message("file not found: " + std::string(from_path))); };
  auto from_dir = open_dir_beneath(*vault, from->parent_path(), false);
  if (!from_dir) return from_dir.error() == ELOOP ? fail(symlink_refused(*from)) : not_found();
  const std::string from_name = from->filename().string();
  struct stat st{};
  // Without AT_SYMLINK_NOFOLLOW the metadata would be that of a link's target and the S_ISLNK test
  // below could not succeed.
  if (::fstatat(from_dir->get(), from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return not_found();
  if (S_ISLNK(st.st_mode)) return fail(symlink_refused(*from));
  if (!S_ISREG(st.st_mode)) return not_found();

  const auto taken = [&] { return fail(AppError::message("destination already exists: " + std::string(to_path))); };
  struct stat dest{};
  // An existing destination of any kind, a folder or the source itself included, is refused here,
  // before the name check and before folders are created for it.
  if (::stat((*vault / *to).c_str(), &dest) == 0) return taken();
  // The source is passed as the sibling to ignore: on a case-sensitive file system "Note.md" can
  // thus become "note.md" without clashing with itself.
  if (auto fresh = check_new_names(*vault, *to, to_path, *from); !fresh) return fail(fresh.error());
  // Missing folders are made only now, after the checks. A rename that fails afterwards leaves
  // them in place.
  auto to_dir = open_dir_beneath(*vault, to->parent_path(), true);
  if (!to_dir) return fail(fs_error(to_dir.error(), *to));
  // Never replaces: a destination that appeared meanwhile stays as it is.
  const int err = rename_no_replace(from_dir->get(), from_name.c_str(), to_dir->get(), to->filename().c_str());
  if (err == EEXIST) return taken();
  if (err != 0) return fail(AppError::io_errno(err));
  return ok();
}

Status delete_doc_file_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view file) {
  auto t = prologue(app_data_dir, vault_name, file, resolve_doc_path);
  if (!t) return fail(t.error());
  auto dir = open_dir_beneath(t->vault, t->relative.parent_path(), false);
  // A missing folder means the file is gone already, which counts as success, so a deletion can be
  // repeated. Other failures, a link on the way included, are reported.
  if (!dir) return dir.error() == ENOENT ? ok() : fail(fs_error(dir.error(), t->relative));
  // With flags 0 this removes a file's name and refuses a folder. A link that took its place would
  // itself be removed, not its target.
  if (::unlinkat(dir->get(), t->relative.filename().c_str(), 0) != 0 && errno != ENOENT) {
    return fail(AppError::io_errno(errno));
  }
  return ok();
}

Result<std::string> read_file_base64_blocking(const path& app_data_dir, std::string_view vault_name,
                                              std::string_view file) {
  auto t = prologue(app_data_dir, vault_name, file, validate_attachment_path);
  if (!t) return fail(t.error());
  auto data = read_base64(*t, false);
  if (!data) return fail(data.error());
  return std::move(**data);
}

Result<std::optional<std::string>> read_doc_attachment_blocking(const path& app_data_dir,
                                                                std::string_view vault_name, std::string_view file) {
  auto t = prologue(app_data_dir, vault_name, file, validate_attachment_path);
  if (!t) return fail(t.error());
  return read_base64(*t, true);
}

Status write_file_base64_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view file,
                                  std::string_view content_base64) {
  auto t = prologue(app_data_dir, vault_name, file, validate_attachment_path);
  if (!t) return fail(t.error());
  // Decoded in full before anything is written, so malformed content leaves an existing attachment
  // as it was.
  auto bytes = decode_base64(content_base64);
  if (!bytes) return fail(AppError::message("invalid base64 content: " + bytes.error()));
  if (auto fresh = check_new_names(t->vault, t->relative, file); !fresh) return fail(fresh.error());
  return write_file_beneath(t->vault, t->relative, *bytes);
}

Status create_doc_folder_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view folder) {
  auto t = prologue(app_data_dir, vault_name, folder, validate_docs_folder);
  if (!t) return fail(t.error());
  if (auto fresh = check_new_names(t->vault, t->relative, folder); !fresh) return fail(fresh.error());
  auto dir = open_dir_beneath(t->vault, t->relative, true);
  if (!dir) return fail(fs_error(dir.error(), t->relative));
  // git does not record empty folders; the marker gives it a file to commit. Creating an existing
  // folder again succeeds and leaves the marker empty.
  auto marker = open_in(dir->get(), ".gitkeep", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!marker) return fail(fs_error(marker.error(), t->relative));
  return ok();
}

Status delete_doc_folder_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view folder) {
  auto t = prologue(app_data_dir, vault_name, folder, validate_docs_folder);
  if (!t) return fail(t.error());
  // The parent stays open because a folder is removed by its name in the parent, while the marker
  // is removed through the folder's own descriptor.
  auto parent = open_dir_beneath(t->vault, t->relative.parent_path(), false);
  if (!parent) return parent.error() == ENOENT ? ok() : fail(fs_error(parent.error(), t->relative));
  const std::string name = t->relative.filename().string();
  auto dir = open_in(parent->get(), name, O_RDONLY | O_DIRECTORY);
  if (!dir) return dir.error() == ENOENT ? ok() : fail(fs_error(dir.error(), t->relative));
  // The marker goes first, since it would keep the folder from being empty. If docs/a also holds
  // b.md, the marker is removed, the folder stays and the call still succeeds.
  if (::unlinkat(dir->get(), ".gitkeep", 0) != 0 && errno != ENOENT) return fail(AppError::io_errno(errno));
  ::unlinkat(parent->get(), name.c_str(), AT_REMOVEDIR);  // only an empty folder goes; a failure is fine
  return ok();
}

}  // namespace vexlor::vault
