/*
 * Puts a file in front of the user's default application in two ways. Bytes from the front end are
 * decoded, written into a folder closed to other users and opened from there; a vault file is
 * checked and opened where it lies, without a copy. The attachment path runs from the name check
 * through the choice of folder to a temporary file renamed into place, and the shell gets the path
 * only after that rename. The fallback folders are the one state shared between calls, guarded by
 * a mutex.
 */
#include "lib/commands/open_file.hpp"

#include "vault/base64.hpp"
#include "vault/paths.hpp"
#include "vault/vaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace vexlor::commands {

namespace {

// Owns one descriptor, so the early returns below need no close of their own; -1 means nothing is
// held. Copying is deleted because two owners would close the same number twice, and by then it
// could belong to another file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Leaves -1 behind, so the destructor does not close what the caller now owns.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, answering close's errno (0 when it succeeded).
  int close() {
    const int rc = ::close(fd_);
    // Cleared even when close failed, so the destructor does not try the same number again.
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

AppError io_errno(int err) { return AppError::io_errno(err); }

// This text is also a signal: write_attachment compares an error's display with it to tell a
// refused folder from other failures, so both must keep using this function.
AppError not_private(const std::filesystem::path& folder) {
  return AppError::io("the attachment folder " + folder.string() + " is not a private folder of this user");
}

// Opens the folder after checking, with lstat and again on the open
// descriptor, that it is a real folder of this user closed to everyone else.
Result<int> open_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail(AppError::io(ec));
  // An existing entry is no error here, since the checks below decide whether it is acceptable. A
  // symbolic link of that name also gives EEXIST and is then refused, because lstat sees the link
  // and not its target.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_errno(errno));

  struct stat before{};
  if (::lstat(folder.c_str(), &before) != 0) return fail(io_errno(errno));
  if (!S_ISDIR(before.st_mode) || before.st_uid != ::geteuid()) return fail(not_private(folder));

  // The entry may have been swapped since lstat. O_NOFOLLOW turns a link into an error and
  // O_DIRECTORY does the same for a plain file, and both are reported as a folder that is not
  // private.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP || errno == ENOTDIR ? not_private(folder) : io_errno(errno));
  Fd dir(fd);
  struct stat opened{};
  if (::fstat(fd, &opened) != 0) return fail(io_errno(errno));
  // Equal device and inode numbers show that the open descriptor is the folder lstat looked at.
  if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino || opened.st_uid != ::geteuid()) {
    return fail(not_private(folder));
  }
  // Our own folder left open to others (an older version, a umask of 0) is
  // closed again; one that belongs to someone else was refused above.
  if ((opened.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) return fail(io_errno(errno));
  // The mode is read again rather than trusting fchmod's success. A folder found at 0755 has 0755
  // & 077 = 055 and is set to 0700, after which the mask must give 0.
  struct stat fixed{};
  if (::fstat(fd, &fixed) != 0) return fail(io_errno(errno));
  if ((fixed.st_mode & 077) != 0) return fail(not_private(folder));
  return dir.release();
}

std::filesystem::path temp_root() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp;
}

// For "a.pdf" the result is ".a.pdf.", a random number and ".part". Each thread has its own
// generator, so no lock is needed.
std::string temporary_name(std::string_view name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // The leading "." keeps it apart from every accepted file name.
  return "." + std::string(name) + "." + std::to_string(random()) + ".part";
}

// One write may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with the
// remaining 6. A call interrupted by a signal is repeated, and empty input succeeds without
// writing.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

std::filesystem::path attachment_folder_in(const std::filesystem::path& temp) {
  return temp / ("vexlor-attachments-" + std::to_string(::geteuid()));
}

Result<std::filesystem::path> write_attachment(const std::filesystem::path& temp, std::string_view name,
                                               std::string_view bytes) {
  const auto usual = attachment_folder_in(temp);
  auto written = write_private_file(usual, name, bytes);
  // Only a refused folder leads to the fallback; success and other errors, such as a full disk,
  // are answered as they are.
  if (written || written.error().display() != not_private(usual).display()) return written;
  // Another user took the predictable name first: a fresh folder of our own,
  // kept for the rest of the session (or until it too is taken from us).
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::filesystem::path> fresh;
  // Held during the write as well, so two threads cannot make two fresh folders for one `temp` or
  // erase an entry the other is using.
  std::lock_guard lock(mutex);
  // The first round may find the remembered folder refused and forget it; the second then makes a
  // new one. If that is refused too, its error is the answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto known = fresh.find(temp);
    if (known == fresh.end()) {
      std::string pattern = (usual.string() + "-XXXXXX");
      // mkdtemp replaces the X's in `pattern` itself, so the string then holds the real path.
      if (::mkdtemp(pattern.data()) == nullptr) return fail(io_errno(errno));
      known = fresh.emplace(temp, pattern).first;
    }
    written = write_private_file(known->second, name, bytes);
    if (written || written.error().display() != not_private(known->second).display()) return written;
    fresh.erase(known);
  }
  return written;
}

Result<std::filesystem::path> write_private_file(const std::filesystem::path& folder, std::string_view name,
                                                 std::string_view bytes) {
  auto opened_dir = open_private_folder(folder);
  if (!opened_dir) return fail(opened_dir.error());
  Fd dir(*opened_dir);

  std::string temp;
  int file_fd = -1;
  for (int attempt = 0; attempt < 16 && file_fd < 0; ++attempt) {
    temp = temporary_name(name);
    // O_EXCL makes a name that is already taken fail with EEXIST, and the loop tries another, up
    // to 16 times. Opening relative to `dir` stays in the checked folder even if its path is
    // replaced meanwhile.
    file_fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file_fd < 0 && errno != EEXIST) return fail(io_errno(errno));
  }
  if (file_fd < 0) return fail(io_errno(EEXIST));
  Fd file(file_fd);

  // The bytes are written, synced and closed before the rename, so `name` never shows half a file.
  // After a failure the later steps keep the first error, though the close still runs.
  Status written = write_all(file.get(), bytes);
  if (written && ::fsync(file.get()) != 0) written = fail(io_errno(errno));
  if (const int err = file.close(); written && err != 0) written = fail(io_errno(err));
  if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), std::string(name).c_str()) != 0) {
    written = fail(io_errno(errno));
  }
  // The file that had this name before is still intact here; only the temporary one is removed.
  if (!written) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail(written.error());
  }
  return folder / std::string(name);
}

// The name is validated before anything is decoded or written, because it becomes part of a path.
Status open_temp_file(CommandContext& context, std::string_view file_name, std::string_view content_base64) {
  if (auto valid = vault::validate_temp_file_name(file_name); !valid) return valid;
  auto bytes = vault::decode_base64(content_base64);
  if (!bytes) return fail(AppError::message("invalid base64 content: " + bytes.error()));
  auto file = write_attachment(temp_root(), file_name, *bytes);
  if (!file) return fail(file.error());
  if (auto opened = context.shell.open_path(*file); !opened) {
    return fail(AppError::other("failed to open file: " + opened.error().display()));
  }
  return ok();
}

Status open_vault_file(CommandContext& context, std::string_view vault_name, std::string_view path) {
  auto folder = vault::resolve_vault_dir(context.app_data_dir, vault_name);
  if (!folder) return fail(folder.error());
  auto relative = vault::resolve_doc_path(path);
  if (!relative) return fail(relative.error());
  if (!vault::may_open_in_app(path)) return fail(AppError::message("unsupported file extension: " + std::string(path)));
  // A link inside the vault could lead to a file outside it, so the path is checked for links
  // before it is used.
  if (auto no_links = vault::ensure_no_symlinks(*folder, *relative); !no_links) return no_links;
  const auto file = *folder / *relative;
  struct stat st{};
  // lstat does not follow a link, so a link, a folder and a missing entry all get the same answer.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(AppError::message("file not found: " + std::string(path)));
  }
  if (auto opened = context.shell.open_path(file); !opened) {
    return fail(AppError::other("failed to open file: " + opened.error().display()));
  }
  return ok();
}

}  // namespace vexlor::commands
