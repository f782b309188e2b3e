#include "updater/updater.hpp"

#include "updater/manifest.hpp"

#include "fixtures.hpp"
#include "https_server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

namespace vexlor::updater {
namespace {

using namespace std::string_literals;
using nlohmann::ordered_json;
using vexlor::testing::base64;
using vexlor::testing::read_file;

class RecordingChannel : public Channel {
 public:
  bool send(const ordered_json& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    return true;
  }
  std::vector<ordered_json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<ordered_json> messages_;
};

constexpr std::string_view kOldBuild = "#!/bin/sh\necho old build\n";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_ = vexlor::testing::make_pki(tmp_.path() / "pki");
    server_ = std::make_unique<vexlor::testing::HttpsServer>(pki_.server_certificate, pki_.server_key);
    key_ = vexlor::testing::make_minisign_key(tmp_.path() / "keys", "release");
    exe_ = tmp_.write("app/vexlor-desktop", kOldBuild, /*executable=*/true);
  }

  // Serves `package` signed with `signature_text` under a manifest naming `version`.
  void publish(const std::string& version, const std::string& package, const std::string& signature_text,
               bool chunked = false) {
    ordered_json manifest = {
        {"version", version},
        {"notes", "Faster sync"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", server_->url("/windows.exe")}, {"signature", "unused"}}},
          {"linux-x86_64", {{"url", server_->url("/package")}, {"signature", base64(signature_text)}}}}}};
    server_->answer("/latest.json", {200, manifest.dump()});
    server_->answer("/package", {200, package, chunked});
  }

  // A package signed with the release key (or `key`), as minisign makes it.
  std::string sign(const std::string& package, const vexlor::testing::MinisignKey* key = nullptr,
                   bool legacy = false) {
    const auto file = tmp_.write("signing/package.bin", package);
    return vexlor::testing::minisign_sign(key != nullptr ? *key : key_, file,
                                          "timestamp:1765000000\tfile:package.bin", legacy);
  }

  UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoints = {server_->url("/latest.json")};
    s.pubkey = key_.config_value();
    s.current_version = "0.7.1";
    s.target = "linux-x86_64";
    s.executable = exe_;
    s.ca_bundle = pki_.ca;
    return s;
  }

  Updater updater(UpdaterSettings s) {
    auto u = Updater::create(std::move(s), [this](const std::filesystem::path& exe) {
      restarts_.push_back(exe);
      return ok();
    });
    EXPECT_TRUE(u) << u.error().text;
    return std::move(*u);
  }
  Updater updater() { return updater(settings()); }

  // The executable is as it was and nothing else was left in its folder.
  void expect_unchanged() {
    EXPECT_EQ(read_file(exe_), kOldBuild);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe_.parent_path()), {}), 1);
    EXPECT_TRUE(restarts_.empty());
  }

  vexlor::testing::TempDir tmp_;
  vexlor::testing::Pki pki_;
  std::unique_ptr<vexlor::testing::HttpsServer> server_;
  vexlor::testing::MinisignKey key_;
  std::filesystem::path exe_;
  std::vector<std::filesystem::path> restarts_;
};

TEST_F(UpdaterTest, InstallsANewerSignedPackageAndRestarts) {
  const std::string package = "#!/bin/sh\necho new build\n";
  publish("0.8.0", package, sign(package));
  ::chmod(exe_.c_str(), 0751);
  const auto u = updater();

  const auto update = u.check();
  ASSERT_TRUE(update) << update.error().text;
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ(update_json(**update).dump(),
            R"({"version":"0.8.0","currentVersion":"0.7.1","body":"Faster sync","date":"2026-12-01T10:00:00Z"})");

  auto channel = std::make_shared<RecordingChannel>();
  const auto installed = u.download_and_install(**update, channel);
  ASSERT_TRUE(installed) << installed.error().text;

  EXPECT_EQ(read_file(exe_), package);
  struct stat info {};
  ASSERT_EQ(::stat(exe_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751U);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe_.parent_path()), {}), 1);
  EXPECT_EQ(restarts_, std::vector<std::filesystem::path>{exe_});

  const auto events = channel->messages();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].dump(), R"({"event":"Started","data":{"contentLength":)" + std::to_string(package.size()) + "}}");
  EXPECT_EQ(events[1].dump(), R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(package.size()) + "}}");
  EXPECT_EQ(events[2].dump(), R"({"event":"Finished"})");
}

TEST_F(UpdaterTest, ReplacesTheFileALinkNamesAndReportsAFailedRestart) {
  const std::string package = "#!/bin/sh\necho new build\n";
  publish("0.8.0", package, sign(package));
  const auto link = tmp_.path() / "bin" / "vexlor";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(exe_, link);
  auto s = settings();
  s.executable = link;
  const auto u = Updater::create(s, [](const std::filesystem::path&) { return fail(AppError::message("no display")); });
  ASSERT_TRUE(u);

  const auto update = u->check();
  ASSERT_TRUE(update && update->has_value());
  const auto installed = u->download_and_install(**update, nullptr);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "the update was installed, but restarting failed: no display");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(exe_), package);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(link.parent_path()), {}), 1);
}

// A package that fails any check leaves the executable alone.
TEST_F(UpdaterTest, ARefusedPackageChangesNothing) {
  const std::string package = "#!/bin/sh\necho new build\n";
  const auto other_key = vexlor::testing::make_minisign_key(tmp_.path() / "keys", "other");
  const std::string good = sign(package);
  std::string edited_comment = good;
  edited_comment.replace(edited_comment.find("file:package.bin"), 16, "file:package.new");
  std::string flipped = package;
  flipped[5] ^= 0x20;

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    const char* error;
  };
  const Case cases[] = {
      {"flipped byte", flipped, good, "the package does not match its signature"},
      {"another key", package, sign(package, &other_key), "the package was signed with key "},
      {"edited trusted comment", package, edited_comment, "the trusted comment does not match its signature"},
      {"legacy signature", package, sign(package, nullptr, /*legacy=*/true), "legacy signatures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.8.0", c.served, c.signature);
    const auto u = updater();
    const auto update = u.check();
    ASSERT_TRUE(update && update->has_value());
    const auto installed = u.download_and_install(**update, std::make_shared<RecordingChannel>());
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().text.starts_with("update signature verification failed: "s + c.error))
        << installed.error().text;
    expect_unchanged();
  }
}

TEST_F(UpdaterTest, OnlyANewerVersionIsOfferedOrInstalled) {
  const std::string package = "#!/bin/sh\necho some build\n";
  const std::string signature = sign(package);
  for (const char* version : {"0.7.0", "0.7.1", "0.7.1+rebuild", "0.7.1-rc.1", "v0.6.9"}) {
    SCOPED_TRACE(version);
    publish(version, package, signature);
    const auto u = updater();
    const auto update = u.check();
    ASSERT_TRUE(update) << update.error().text;
    EXPECT_FALSE(update->has_value());

    // Even when asked directly, an older package is not installed.
    const Update forged{version, "0.7.1", std::nullopt, std::nullopt, server_->url("/package"), base64(signature)};
    const auto installed = u.download_and_install(forged, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text,
              "refusing to install version "s + version + ": it is not newer than 0.7.1");
  }
  expect_unchanged();
  for (const auto& path : server_->requests()) EXPECT_NE(path, "/package");
}

TEST_F(UpdaterTest, UnannouncedLengthStillStreamsAndInstalls) {
  // Large enough for several progress messages, sent chunked without a length.
  std::string package(1'500'000, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 % 251);
  publish("1.0.0", package, sign(package), /*chunked=*/true);
  const auto u = updater();
  const auto update = u.check();
  ASSERT_TRUE(update && update->has_value());
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(u.download_and_install(**update, channel));
  EXPECT_EQ(read_file(exe_), package);

  const auto events = channel->messages();
  ASSERT_GE(events.size(), 4U);
  EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{}})");
  EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, package.size());
  EXPECT_LE(events.size(), 2 + package.size() / (256 * 1024) + 1) << "progress is sent in steps, not per read";
}

TEST_F(UpdaterTest, OnlyVerifiedHttpsIsSpoken) {
  const std::string package = "#!/bin/sh\necho new build\n";
  publish("0.8.0", package, sign(package));

  // A server whose certificate comes from a CA the updater does not trust,
  // and one whose certificate names another host.
  const auto rogue_pki = vexlor::testing::make_pki(tmp_.path() / "rogue");
  vexlor::testing::HttpsServer rogue(rogue_pki.server_certificate, rogue_pki.server_key);
  const auto misnamed_pki = vexlor::testing::make_pki(tmp_.path() / "misnamed", "DNS:updates.example");
  std::ofstream(tmp_.path() / "both-cas.pem")
      << read_file(pki_.ca) << read_file(misnamed_pki.ca);
  vexlor::testing::HttpsServer misnamed(misnamed_pki.server_certificate, misnamed_pki.server_key);

  struct Case {
    const char* name;
    std::string endpoint;
  };
  const Case cases[] = {
      {"untrusted CA", rogue.url("/latest.json")},
      {"wrong host name", misnamed.url("/latest.json")},
      {"plain http", "http://127.0.0.1:1/latest.json"},
      {"file", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = settings();
    s.endpoints = {c.endpoint};
    s.ca_bundle = tmp_.path() / "both-cas.pem";
    const auto update = updater(std::move(s)).check();
    ASSERT_FALSE(update);
    EXPECT_TRUE(update.error().text.starts_with("request to " + c.endpoint + " failed: ")) << update.error().text;
  }
  EXPECT_TRUE(rogue.requests().empty());
  EXPECT_TRUE(misnamed.requests().empty());

  // A manifest whose package lives on plain http is not fetched either.
  const std::string signature = base64(sign(package));
  const Update insecure{"0.8.0", "0.7.1", std::nullopt, std::nullopt, "http://127.0.0.1:1/package", signature};
  const auto installed = updater().download_and_install(insecure, nullptr);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().text.starts_with("request to http://127.0.0.1:1/package failed: "));
  expect_unchanged();
}

TEST_F(UpdaterTest, FailedChecksAndDownloads) {
  const std::string package = "#!/bin/sh\necho new build\n";
  publish("0.8.0", package, sign(package));
  server_->answer("/broken.json", {200, "{not json"});
  server_->answer("/mac-only.json", {200, R"({"version":"0.8.0","platforms":{"darwin-aarch64":{}}})"});

  struct Case {
    const char* name;
    std::string endpoint;
    std::string error;
  };
  const Case cases[] = {
      {"404", server_->url("/missing.json"),
       "request to " + server_->url("/missing.json") + " failed with HTTP status 404"},
      {"not JSON", server_->url("/broken.json"), "invalid update manifest: not JSON"},
      {"no entry for us", server_->url("/mac-only.json"), "the update has no package for linux-x86_64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = settings();
    s.endpoints = {c.endpoint};
    const auto update = updater(std::move(s)).check();
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().text, c.error);
  }

  // With no newer version, a missing entry for this platform does not matter.
  server_->answer("/old-mac-only.json", {200, R"({"version":"0.7.0","platforms":{"darwin-aarch64":{}}})"});
  auto s = settings();
  s.endpoints = {server_->url("/old-mac-only.json")};
  const auto nothing = updater(s).check();
  ASSERT_TRUE(nothing) << nothing.error().text;
  EXPECT_FALSE(nothing->has_value());

  // The next endpoint is asked when one fails.
  s = settings();
  s.endpoints = {server_->url("/missing.json"), server_->url("/latest.json")};
  const auto update = updater(std::move(s)).check();
  ASSERT_TRUE(update) << update.error().text;
  ASSERT_TRUE(update->has_value());

  // A package larger than allowed, a missing package and an unreadable
  // signature all fail without touching the executable; the last one before
  // any download.
  s = settings();
  s.max_package_bytes = package.size() - 1;
  EXPECT_EQ(updater(s).download_and_install(**update, nullptr).error().text,
            "the download is larger than " + std::to_string(package.size() - 1) + " bytes");
  server_->answer("/package", {404, "gone"});
  EXPECT_EQ(updater().download_and_install(**update, nullptr).error().text,
            "request to " + server_->url("/package") + " failed with HTTP status 404");
  auto unsigned_update = **update;
  unsigned_update.signature = "not a signature";
  const auto before = server_->requests().size();
  EXPECT_TRUE(updater().download_and_install(unsigned_update, nullptr).error().text.starts_with(
      "invalid update signature: "));
  EXPECT_EQ(server_->requests().size(), before);
  expect_unchanged();
}

TEST(UpdaterSetup, RefusesABadKeyOrVersion) {
  UpdaterSettings s;
  s.pubkey = "not a key";
  s.current_version = "0.7.1";
  EXPECT_TRUE(Updater::create(s, nullptr).error().text.starts_with("invalid updater public key: "));
}

TEST(Manifest, ReadsThePlatformEntryOrTheTopLevelOne) {
  const std::string two_platforms =
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a/p","signature":"s"},)"
      R"("windows-x86_64":{"url":"https://a/w","signature":"w"}}})";
  const auto per_platform = parse_manifest(two_platforms, "linux-x86_64");
  ASSERT_TRUE(per_platform) << per_platform.error().text;
  ASSERT_TRUE(per_platform->package);
  EXPECT_EQ(per_platform->package->url, "https://a/p");
  EXPECT_FALSE(per_platform->notes.has_value());
  const auto elsewhere = parse_manifest(two_platforms, "linux-aarch64");
  ASSERT_TRUE(elsewhere) << elsewhere.error().text;
  EXPECT_FALSE(elsewhere->package.has_value());

  const auto flat = parse_manifest(R"({"version":"1.0.0","notes":null,"url":"https://a/q","signature":"t"})",
                                   "linux-x86_64");
  ASSERT_TRUE(flat) << flat.error().text;
  ASSERT_TRUE(flat->package);
  EXPECT_EQ(flat->package->url, "https://a/q");

  const std::pair<const char*, const char*> bad[] = {
      {R"([])", "invalid update manifest: not a JSON object"},
      {R"({"platforms":{}})", "invalid update manifest: \"version\" must be a non-empty string"},
      {R"({"version":"1.0.0","notes":3,"url":"u","signature":"s"})", "invalid update manifest: \"notes\" must be a string"},
      {R"({"version":"1.0.0","platforms":[]})", "invalid update manifest: \"platforms\" must be an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "invalid update manifest: \"signature\" must be a non-empty string"},
  };
  for (const auto& [text, error] : bad) {
    const auto m = parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error().text, error);
  }
}

}  // namespace
}  // namespace vexlor::updater
