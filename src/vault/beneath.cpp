#include "vault/beneath.hpp"

#include "vault/paths.hpp"
#include "vault/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vexlor::vault::detail {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// When opening `name` failed with `err`, tells a link in its place from other faults.
int classify(int dir, const std::string& name, int err) {
  if (err == ELOOP || err == ENOTDIR || err == EMLINK) {
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    if (err == ELOOP) return ENOTDIR;  // never report a loop that is not a link of ours
  }
  return err;
}

constexpr const char* kTempFolder = "vexlor-tmp";

std::atomic<bool> g_no_tmpfile{false};
std::atomic<void (*)()> g_partial_write_hook{nullptr};

// A name unique within this process and unlikely across them; it begins with
// the process id, which tells a sweep whether its writer may still run.
std::string temp_name() {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks);
}

// Writes all of `bytes` to `fd`; answers an errno. The test hook runs once
// half of the bytes are written.
int write_all(int fd, std::string_view bytes, bool named) {
  const std::size_t half = bytes.size() / 2;
  bool hooked = !named;
  for (std::size_t done = 0; done < bytes.size() || !hooked;) {
    if (!hooked && done >= half) {
      hooked = true;
      if (auto hook = g_partial_write_hook.load()) hook();
      continue;
    }
    const std::size_t chunk = hooked ? bytes.size() - done : half - done;
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Writes `bytes` to a new file named `temp` in `dir`, flushed to disk, with
// `mode` when given. Where the file system allows, the file stays unnamed until
// it is complete, so no half-written file ever has a name. Answers an errno.
int write_temp(int dir, const std::string& temp, std::string_view bytes, std::optional<mode_t> mode) {
  for (const bool unnamed : {true, false}) {
    if (unnamed && g_no_tmpfile) continue;
    const int raw = unnamed ? ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                            : ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0) {
      if (unnamed) continue;  // no O_TMPFILE here
      return errno;
    }
    UniqueFd fd(raw);
    int err = write_all(fd.get(), bytes, !unnamed);
    if (err == 0 && mode && ::fchmod(fd.get(), *mode) != 0) err = errno;
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (unnamed) {
      if (err != 0) return err;
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      if (::linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      continue;  // no /proc: write it again under its name
    }
    if (err != 0) ::unlinkat(dir, temp.c_str(), 0);
    return err;
  }
  return EINVAL;
}

// The folder of temporary files inside the repository's .git folder: on the
// vault's file system, so a rename moves a finished file into place, and
// outside the work tree, so a file left by a killed writer is never committed.
FsResult open_temp_folder(const std::filesystem::path& base, bool create) {
  auto git = open_dir_beneath(base, ".git", false);
  if (!git) return git;
  if (create && ::mkdirat(git->get(), kTempFolder, 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  return open_in(git->get(), kTempFolder, kDirFlags);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(o.fd_, -1);
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

FsResult open_in(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(classify(dir, name, errno));
  return UniqueFd(fd);
}

FsResult open_dir_beneath(const std::filesystem::path& base, const std::filesystem::path& relative, bool create) {
  UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno);
  for (const auto& segment : relative) {
    const std::string name = segment.string();
    if (create && ::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    auto next = open_in(dir.get(), name, kDirFlags);
    if (!next) return next;
    dir = std::move(*next);
  }
  return dir;
}

std::expected<std::string, int> read_regular(int fd, std::size_t max_bytes, bool nowait, struct stat* st_out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (st_out != nullptr) *st_out = st;
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(kNotRegularFile);
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(kTooLarge);
  int err = 0;
  std::string data;
  // To the size the file has now (never more, however it grows meanwhile),
  // into a buffer that is not cleared first (the read fills it).
  data.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* buf, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
      iovec part{buf + used, size - used};
      const ssize_t n = ::preadv2(fd, &part, 1, static_cast<off_t>(used), nowait ? RWF_NOWAIT : 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    return used;
  });
  if (err != 0) return std::unexpected(err);
  return data;
}

AppError read_error(int err, const std::filesystem::path& relative, std::size_t max_bytes) {
  if (err == kNotRegularFile) return AppError::io("not a regular file: " + relative.generic_string());
  if (err == kTooLarge) {
    return AppError::message("file is too large to read: " + relative.generic_string() + " (the limit is " +
                             std::to_string(max_bytes) + " bytes)");
  }
  return fs_error(err, relative);
}

AppError fs_error(int err, const std::filesystem::path& relative) {
  if (err == ELOOP) return symlink_refused(relative);
  return AppError::io_errno(err);
}

Result<std::optional<std::string>> read_file_beneath(const std::filesystem::path& base,
                                                     const std::filesystem::path& relative, bool missing_ok,
                                                     std::size_t max_bytes) {
  auto dir = open_dir_beneath(base, relative.parent_path(), false);
  FsResult file = dir ? open_in(dir->get(), relative.filename().string(), kReadFlags) : std::move(dir);
  if (!file) {
    if (file.error() == ENOENT && missing_ok) return std::nullopt;
    return fail(fs_error(file.error(), relative));
  }
  auto data = read_regular(file->get(), max_bytes, false);
  if (!data) return fail(read_error(data.error(), relative, max_bytes));
  return std::optional<std::string>(std::move(*data));
}

Status write_file_beneath(const std::filesystem::path& base, const std::filesystem::path& relative,
                          std::string_view bytes) {
  auto dir = open_dir_beneath(base, relative.parent_path(), true);
  if (!dir) return fail(fs_error(dir.error(), relative));
  const std::string target = relative.filename().string();
  // A file being replaced keeps its permissions (an executable script stays one).
  struct stat old{};
  const bool replacing = ::fstatat(dir->get(), target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISLNK(old.st_mode)) return fail(symlink_refused(relative));

  auto temp_dir = open_temp_folder(base, true);
  if (!temp_dir) return fail(AppError::io_errno(temp_dir.error()));
  const std::string temp = temp_name();
  const std::optional<mode_t> mode = replacing && S_ISREG(old.st_mode) ? std::optional<mode_t>(old.st_mode & 07777)
                                                                     : std::nullopt;
  if (const int err = write_temp(temp_dir->get(), temp, bytes, mode); err != 0) return fail(fs_error(err, relative));
  if (::renameat(temp_dir->get(), temp.c_str(), dir->get(), target.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(temp_dir->get(), temp.c_str(), 0);
    return fail(AppError::io_errno(err));
  }
  ::fsync(dir->get());
  return ok();
}

Status check_new_names(const std::filesystem::path& base, const std::filesystem::path& relative,
                       std::string_view raw, const std::filesystem::path& renamed) {
  UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return ok();  // the operation itself reports what is wrong
  std::filesystem::path walked;
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    const std::string name = it->string();
    struct stat st{};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(st.st_mode)) return ok();
      auto next = open_in(dir.get(), name, kDirFlags);
      if (!next) return ok();
      dir = std::move(*next);
      walked /= name;
      continue;
    }
    if (errno != ENOENT) return ok();
    for (auto rest = it; rest != relative.end(); ++rest) {
      if (has_hidden_char(rest->string())) {
        return fail(AppError::message("names must not hold bidirectional controls or zero-width characters: " +
                                      std::string(raw)));
      }
    }
    const auto key = caseless_key(name);
    if (!key) return ok();
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (listing == nullptr) return fail(AppError::io_errno(errno));
    std::string clash;
    while (const dirent* e = ::readdir(listing)) {
      const std::string sibling = e->d_name;
      if (sibling == "." || sibling == ".." || walked / sibling == renamed) continue;
      if (caseless_key(sibling) == key) {
        clash = (walked / sibling).generic_string();
        break;
      }
    }
    ::closedir(listing);
    if (!clash.empty()) {
      return fail(AppError::message("a name differing only in letter case or Unicode form already exists (" + clash +
                                    "): " + std::string(raw)));
    }
    return ok();
  }
  return ok();
}

void sweep_temp_files(const std::filesystem::path& base) {
  auto folder = open_temp_folder(base, false);
  if (!folder) return;
  DIR* listing = ::fdopendir(::dup(folder->get()));
  if (listing == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Only files whose writer is gone: another process may be writing now.
    long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const bool ours = ec == std::errc{} && end != name.data() + name.size() && *end == '-' && pid > 0;
    if (ours && (pid == self || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    ::unlinkat(folder->get(), e->d_name, 0);
  }
  ::closedir(listing);
}

void sweep_temp_files_once(const std::filesystem::path& base) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard guard(lock);
    if (!swept.insert(base.string()).second) return;
  }
  sweep_temp_files(base);
}

void set_tmpfile_unsupported_for_testing(bool unsupported) { g_no_tmpfile = unsupported; }

void set_partial_write_hook_for_testing(void (*hook)()) { g_partial_write_hook = hook; }

}  // namespace vexlor::vault::detail
