/*
 * Finds, fetches and installs a newer build of the running program. Control runs from check, which
 * turns the first readable manifest into an Update, through download, which writes, hashes and
 * verifies the package, to install, which renames it over the executable. The version test runs in
 * both download and install, against the current version parsed once in create. From its creation
 * until the rename, the temporary file belongs to a StagedPackage, so an early return on an error
 * also deletes it.
 */
#include "updater/updater.hpp"

#include "updater/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vexlor::updater {
namespace {

// Progress messages are sent for at least this many bytes at a time, so a
// large package does not flood the front end with one message per read.
constexpr std::uint64_t kProgressStep = 256 * 1024;

// The error number arrives by value, so building the strings here cannot disturb it the way
// reading errno late could.
AppError io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return AppError::io(std::string(what) + " " + path.string() + ": " +
                      std::error_code(err, std::system_category()).message());
}

// Owns one descriptor; a negative value means it holds none, which lets install wrap a failed open
// without a special case.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  [[nodiscard]] int get() const { return fd_; }
  // Forgetting the number makes a second close harmless: the destructor would otherwise close a
  // descriptor that another thread may have been given since. The result is returned because
  // download must see a failed close.
  int close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so the span shrinks by what was taken: 4096 of 16384
// leaves 12288 for the next round. An interrupted call is simply repeated.
Status write_all(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("cannot write", path, errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return ok();
}

void send(const ChannelPtr& events, const nlohmann::ordered_json& message) {
  // A front end that went away does not stop the update.
  if (events) static_cast<void>(events->send(message));
}

}  // namespace

nlohmann::ordered_json update_json(const Update& update) {
  nlohmann::ordered_json out;
  out["version"] = update.version;
  out["currentVersion"] = update.current_version;
  // Both arms are wrapped in the JSON type because the conditional operator needs a common type
  // for text and null.
  out["body"] = update.body ? nlohmann::ordered_json(*update.body) : nlohmann::ordered_json(nullptr);
  out["date"] = update.date ? nlohmann::ordered_json(*update.date) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json started_event(std::optional<std::uint64_t> content_length) {
  // Starting from an explicit object makes a missing length serialize as {} and not as null.
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  if (content_length) data["contentLength"] = *content_length;
  return {{"event", "Started"}, {"data", std::move(data)}};
}

// The number counts bytes since the previous Progress message, so a reader adds them up to get the
// total.
nlohmann::ordered_json progress_event(std::uint64_t chunk_length) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

nlohmann::ordered_json finished_event() { return {{"event", "Finished"}}; }

// --- StagedPackage ----------------------------------------------------------

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : path_(std::exchange(other.path_, {})), version_(std::move(other.version_)) {}

StagedPackage& StagedPackage::operator=(StagedPackage&& other) noexcept {
  // Without this test, assigning a package to itself would delete its own file.
  if (this != &other) {
    discard();
    // The source must end with an empty path, which a plain move does not promise; otherwise its
    // destructor would delete the file this object now owns.
    path_ = std::exchange(other.path_, {});
    version_ = std::move(other.version_);
  }
  return *this;
}

StagedPackage::~StagedPackage() { discard(); }

// An empty path means there is no file to remove, the state after a move or a finished install.
void StagedPackage::discard() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

// --- Updater ----------------------------------------------------------------

Result<Updater> Updater::create(UpdaterSettings settings, RestartHook restart) {
  auto key = minisign::parse_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  auto current = Version::parse(settings.current_version);
  if (!current) return fail(current.error());
  if (settings.target.empty()) settings.target = std::string(default_target());
  return Updater(std::move(settings), *key, std::move(*current), std::move(restart));
}

HttpsOptions Updater::https_options(std::uint64_t max_bytes) const {
  HttpsOptions o;
  o.ca_bundle = settings_.ca_bundle;
  o.connect_timeout = settings_.connect_timeout;
  o.stall_timeout = settings_.stall_timeout;
  o.max_bytes = max_bytes;
  o.user_agent = "Vexlor/" + settings_.current_version;
  return o;
}

Result<std::filesystem::path> Updater::executable() const {
  std::error_code ec;
  // Resolves symbolic links, so both the temporary file and the rename land in the real file's
  // folder and a link to it stays a link.
  auto path = std::filesystem::canonical(settings_.executable, ec);
  if (ec) return fail(AppError::io("cannot find " + settings_.executable.string() + ": " + ec.message()));
  return path;
}

Status Updater::require_newer(const std::string& version) const {
  const auto offered = Version::parse(version);
  if (!offered) return fail(offered.error());
  // An equal version is refused too, and so is 1.4.0-rc.1 when 1.4.0 is running.
  if (*offered <= current_) {
    return fail(AppError::message("refusing to install version " + version + ": it is not newer than " +
                                  settings_.current_version));
  }
  return ok();
}

Result<std::optional<Update>> Updater::check() const {
  // Also guards the last line: with at least one endpoint, the loop either returns or leaves an
  // error in last.
  if (settings_.endpoints.empty()) return fail(AppError::message("no update endpoint is configured"));
  std::optional<AppError> last;
  for (const auto& endpoint : settings_.endpoints) {
    auto options = https_options(settings_.max_manifest_bytes);
    // Set here and not in https_options, so a long package download does not inherit the
    // manifest's time limit.
    options.total_timeout = settings_.manifest_timeout;
    auto text = https_get_text(endpoint, options);
    if (!text) {
      last = text.error();
      continue;
    }
    auto manifest = parse_manifest(*text, settings_.target);
    if (!manifest) {
      last = manifest.error();
      continue;
    }
    // From here this manifest decides: a bad version, no newer version or a missing package ends
    // the check without asking the remaining endpoints.
    const auto offered = Version::parse(manifest->version);
    if (!offered) return fail(AppError::message("invalid update manifest: " + offered.error().text));
    if (*offered <= current_) return std::optional<Update>();
    if (!manifest->package) return fail(AppError::message("the update has no package for " + settings_.target));
    return std::optional<Update>(Update{manifest->version, settings_.current_version, std::move(manifest->notes),
                                        std::move(manifest->pub_date), std::move(manifest->package->url),
                                        std::move(manifest->package->signature)});
  }
  return fail(*last);
}

Result<StagedPackage> Updater::download(const Update& update, const ChannelPtr& events) const {
  if (auto st = require_newer(update.version); !st) return fail(st.error());
  // A signature that cannot be read fails before any byte is fetched.
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return fail(signature.error());

  const auto exe_path = executable();
  if (!exe_path) return fail(exe_path.error());
  const auto& exe = *exe_path;
  // The same folder means the same file system, which rename requires. mkostemp overwrites the six
  // X characters in place, so afterwards name holds the real file name.
  std::string name = (exe.parent_path() / ("." + exe.filename().string() + ".update-XXXXXX")).string();
  const int raw_fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (raw_fd < 0) return fail(io_error("cannot create a file beside", exe, errno));
  Fd fd(raw_fd);
  // Takes charge of the file before its content is verified, so that every failure below removes
  // it; the caller receives it only after verify succeeds.
  StagedPackage staged(name, update.version);

  minisign::Hasher hasher;
  std::uint64_t unreported = 0;
  const BodySink sink{
      [&](std::optional<std::uint64_t> length) {
        send(events, started_event(length));
        return ok();
      },
      [&](std::span<const std::uint8_t> chunk) {
        // Hashing the chunks as they are written avoids reading the file again.
        hasher.update(chunk);
        unreported += chunk.size();
        // With 16 KiB chunks, every sixteenth one triggers a message of 262144 bytes and resets
        // the count.
        if (unreported >= kProgressStep) {
          send(events, progress_event(std::exchange(unreported, 0)));
        }
        return write_all(fd.get(), chunk, staged.path());
      }};
  if (auto st = https_get(update.url, https_options(settings_.max_package_bytes), sink); !st) {
    return fail(st.error());
  }
  // Reports the remainder below one step, so the lengths sum to the whole body.
  if (unreported > 0) send(events, progress_event(unreported));
  // Marks the end of the transfer only; verification follows and can still fail.
  send(events, finished_event());

  if (auto st = minisign::verify(key_, *signature, hasher.finish()); !st) return fail(st.error());
  // The data must reach the disk before install renames the file, or a crash could leave the
  // executable's name on incomplete content.
  if (::fsync(fd.get()) != 0) return fail(io_error("cannot flush", staged.path(), errno));
  // Closed by hand to catch a late write error, and because Linux refuses to execute a file that
  // is still open for writing.
  if (fd.close() != 0) return fail(io_error("cannot write", staged.path(), errno));
  return staged;
}

// Takes the package by value, so any failure before the rename deletes the temporary file on
// return.
Status Updater::install(StagedPackage package) const {
  if (auto st = require_newer(package.version()); !st) return fail(st.error());
  const auto exe_path = executable();
  if (!exe_path) return fail(exe_path.error());
  const auto& exe = *exe_path;
  struct stat info {};
  if (::stat(exe.c_str(), &info) != 0) return fail(io_error("cannot read", exe, errno));
  // mkostemp creates the file readable and writable by its owner only, so it could not be run. The
  // mask drops the file type and keeps the permission bits: 0100755 becomes 0755.
  if (::chmod(package.path().c_str(), info.st_mode & 07777) != 0) {
    return fail(io_error("cannot set the mode of", package.path(), errno));
  }
  // rename swaps the name in one step: other processes see the old file or the new one, and the
  // running process keeps its old file.
  if (::rename(package.path().c_str(), exe.c_str()) != 0) return fail(io_error("cannot replace", exe, errno));
  package.path_.clear();  // now the executable: nothing to remove

  // Make the rename itself durable.
  Fd dir(::open(exe.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));

  if (restart_) {
    // The new executable is already in place here, so the message must not read like a failed
    // installation.
    if (auto st = restart_(exe); !st) {
      return fail(AppError::message("the update was installed, but restarting failed: " + st.error().display()));
    }
  }
  return ok();
}

Status Updater::download_and_install(const Update& update, const ChannelPtr& events) const {
  auto package = download(update, events);
  if (!package) return fail(package.error());
  return install(std::move(*package));
}

}  // namespace vexlor::updater
