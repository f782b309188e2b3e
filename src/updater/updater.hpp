#pragma once
// The self-updater: reads the update manifest over verified HTTPS, offers a
// strictly newer version, streams its package into a temporary file beside
// the executable while reporting progress on a channel, checks the package's
// minisign signature against the configured key, and only then replaces the
// executable (rename over it) and asks the caller to restart. A package that
// fails any check leaves the executable as it was.
//
// Every call blocks: run them on the blocking pool.

#include "core/app_error.hpp"
#include "core/channel.hpp"
#include "updater/https.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::updater {

struct UpdaterSettings {
  // Manifest addresses, asked in order until one answers.
  std::vector<std::string> endpoints;
  // The minisign public key (base64 of the key file, the file, or its key line).
  std::string pubkey;
  // The running program's version.
  std::string current_version;
  // The manifest's platform key.
  std::string target;
  // The file an update replaces: the running executable (a symbolic link is
  // followed, and the file it names is replaced).
  std::filesystem::path executable;
  // In place of the system's CA bundle; tests point it at their own CA.
  std::optional<std::filesystem::path> ca_bundle;
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
  std::chrono::seconds manifest_timeout{60};
  std::uint64_t max_manifest_bytes = 1U << 20;
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
};

// Asked to start the new executable and end this process once the package is
// in place; given the executable's path.
using RestartHook = std::function<Status(const std::filesystem::path& executable)>;

struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> body;  // release notes
  std::optional<std::string> date;
  std::string url;
  std::string signature;
};

// The answer of a check as the front end reads it:
// {"version", "currentVersion", "body", "date"} (absent values null).
nlohmann::ordered_json update_json(const Update& update);

// Progress messages of a download, in this order on the channel:
// {"event":"Started","data":{"contentLength":N}} (no contentLength when the
// server announced none), {"event":"Progress","data":{"chunkLength":N}}…,
// {"event":"Finished"}.
nlohmann::ordered_json started_event(std::optional<std::uint64_t> content_length);
nlohmann::ordered_json progress_event(std::uint64_t chunk_length);
nlohmann::ordered_json finished_event();

// A downloaded package whose signature verified, waiting in a temporary file
// beside the executable. Dropping it removes the file.
class StagedPackage {
 public:
  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&& other) noexcept;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  [[nodiscard]] const std::string& version() const { return version_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend class Updater;
  StagedPackage(std::filesystem::path path, std::string version) : path_(std::move(path)), version_(std::move(version)) {}
  void discard();

  std::filesystem::path path_;
  std::string version_;
};

class Updater {
 public:
  // Fails when the key or the current version does not parse.
  static Result<Updater> create(UpdaterSettings settings, RestartHook restart);

  // The newer update the manifest offers, or nothing when it offers no newer
  // version than the running one.
  [[nodiscard]] Result<std::optional<Update>> check() const;

  // Downloads and verifies the package, sending progress on `events` (which
  // may be null).
  [[nodiscard]] Result<StagedPackage> download(const Update& update, const ChannelPtr& events) const;

  // Puts a verified package in place of the executable (keeping its mode),
  // then calls the restart hook.
  [[nodiscard]] Status install(StagedPackage package) const;

  [[nodiscard]] Status download_and_install(const Update& update, const ChannelPtr& events) const;

  [[nodiscard]] const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, minisign::PublicKey key, Version current, RestartHook restart)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)), restart_(std::move(restart)) {}

  [[nodiscard]] HttpsOptions https_options(std::uint64_t max_bytes) const;
  [[nodiscard]] Result<std::filesystem::path> executable() const;
  [[nodiscard]] Status require_newer(const std::string& version) const;

  UpdaterSettings settings_;
  minisign::PublicKey key_;
  Version current_;
  RestartHook restart_;
};

}  // namespace vexlor::updater
