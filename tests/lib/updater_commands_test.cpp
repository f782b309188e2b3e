// The updater facility driven through the page path, against a loopback HTTPS
// server with a test CA and packages signed with a test minisign key.

#include "page_driver.hpp"

#include "shell/desktop_entry.hpp"
#include "updater/fixtures.hpp"
#include "updater/https_server.hpp"

using namespace vexlor;
using namespace vexlor::testing;
using shell::Json;

namespace {

// What the installed program holds before an update; comparing the file with it tells whether it
// was replaced.
constexpr std::string_view kOldBuild = "#!/bin/sh\necho old build\n";

// Gives each test its own server, signing key and installed program. Settings are redirected
// through adjust_updater, so the updater works against the loopback server and a file in the
// temporary folder.
class UpdaterCommands : public ::testing::Test {
 protected:
  // Order matters: the server needs its certificate, and the hook needs server, key and program.
  // The hook captures this and runs later, inside run_app, so the fixture must outlive the run.
  void SetUp() override {
    pki_ = make_pki(h_.dir.path() / "pki");
    server_ = std::make_unique<HttpsServer>(pki_.server_certificate, pki_.server_key);
    key_ = make_minisign_key(h_.dir.path() / "keys", "release");
    exe_ = h_.dir.write("app/vexlor-desktop", kOldBuild, /*executable=*/true);
    h_.options.adjust_updater = [this](updater::UpdaterSettings& s) {
      // Keeps a copy before the overrides, so that a test can check what the configuration itself
      // yielded.
      configured_ = s;
      s.endpoints = {server_->url("/latest.json")};
      s.pubkey = key_.config_value();
      s.executable = exe_;
      // The server's certificate comes from the test's own authority, which the system's
      // certificates don't cover.
      s.ca_bundle = pki_.ca;
    };
  }

  // Puts a release on the server: the package, and a manifest with its version, address and
  // signature. The signature is made over the package bytes with the given key, which lets a
  // caller sign with one the app doesn't expect.
  void publish(const std::string& version, const std::string& package, const MinisignKey& key) {
    const auto file = h_.dir.write("signing/package.bin", package);
    const std::string signature = minisign_sign(key, file, "timestamp:1765000000\tfile:package.bin");
    const Json manifest = {{"version", version},
                           {"notes", "Faster sync"},
                           {"pub_date", "2026-12-01T10:00:00Z"},
                           {"url", server_->url("/package")},
                           {"signature", base64(signature)}};
    server_->answer("/latest.json", {200, manifest.dump()});
    server_->answer("/package", {200, package});
  }

  AppHarness h_;
  Pki pki_;
  std::unique_ptr<HttpsServer> server_;
  MinisignKey key_;
  std::filesystem::path exe_;
  std::optional<updater::UpdaterSettings> configured_;
};

TEST_F(UpdaterCommands, SettingsComeFromTheConfiguration) {
  // An empty script is enough: the hook runs without any command from a page, and run_driven then
  // quits.
  run_driven(h_, [](PageDriver&, HeadlessBackend&, App&) {});
  ASSERT_TRUE(configured_);
  // Builds the configuration a second time, apart from the run, to have something to compare the
  // copy with.
  const config::AssetTable assets;
  const auto context = config::build_app_context(assets);
  ASSERT_TRUE(context);
  const auto& plugin = context->config.plugins.at("updater");
  EXPECT_EQ(configured_->endpoints, plugin.at("endpoints").get<std::vector<std::string>>());
  EXPECT_EQ(configured_->pubkey, plugin.at("pubkey").get<std::string>());
  EXPECT_TRUE(updater::minisign::parse_public_key(configured_->pubkey)) << "the configured key is a minisign key";
  EXPECT_EQ(configured_->current_version, "0.7.1");
  // The copy was taken before the hook set exe_, so this is the path of the running test program.
  EXPECT_EQ(configured_->executable, shell::current_executable());
  EXPECT_FALSE(configured_->ca_bundle) << "the system's certificates";
}

TEST_F(UpdaterCommands, ChecksDownloadsInstallsAndRestarts) {
  const std::string package = "#!/bin/sh\necho new build\n";
  publish("0.8.0", package, key_);
  const auto outcome = run_driven(h_, [&](PageDriver& d, HeadlessBackend& b, App&) {
    // The view id is fetched while the loop still runs; d.view posts to the loop and could not be
    // answered once the app has stopped.
    const auto main = d.view("main");
    const Json update = d.ok("main", "plugin:updater|check");
    ASSERT_TRUE(update.is_object()) << update.dump();
    EXPECT_EQ(update.at("version"), "0.8.0");
    EXPECT_EQ(update.at("currentVersion"), "0.7.1");
    EXPECT_EQ(update.at("body"), "Faster sync");
    EXPECT_EQ(update.at("date"), "2026-12-01T10:00:00Z");
    // The rid from the check names the offered update, and channel 4 receives the progress
    // messages.
    EXPECT_EQ(d.ok("main", "plugin:updater|download_and_install",
                   {{"rid", update.at("rid")}, {"onEvent", {{"__channel__", 4}}}}),
              nullptr);
    // Returning now would let run_driven send its quit with 0, which could hide the restart.
    d.wait_for_exit_request();
    // The app is restarting by now: read what the page got without the loop.
    std::vector<Json> progress;
    for (const auto& m : page_messages(b, main)) {
      if (m.contains("channel")) progress.push_back(m);
    }
    const auto size = package.size();
    // The package has 25 bytes and arrives in one piece: Started gives 25 as the length, one
    // Progress gives a chunk of 25, and Finished carries no data.
    EXPECT_EQ(progress, (std::vector<Json>{
                            {{"channel", 4}, {"message", {{"event", "Started"}, {"data", {{"contentLength", size}}}}}},
                            {{"channel", 4}, {"message", {{"event", "Progress"}, {"data", {{"chunkLength", size}}}}}},
                            {{"channel", 4}, {"message", {{"event", "Finished"}}}}}));
  });
  EXPECT_EQ(read_file(exe_), package);
  EXPECT_TRUE(outcome.restart) << "the new build is started";
  EXPECT_EQ(outcome.code, 0);
}

TEST_F(UpdaterCommands, DownloadThenInstall) {
  const std::string package = "#!/bin/sh\necho new build\n";
  publish("0.8.0", package, key_);
  const auto outcome = run_driven(h_, [&](PageDriver& d, HeadlessBackend&, App&) {
    // The three stages must follow in order. Without a check there is no offer, and after a check
    // alone there is nothing downloaded; the two errors tell these cases apart.
    EXPECT_EQ(d.err("main", "plugin:updater|install"), "no update offered: check for updates first");
    const Json update = d.ok("main", "plugin:updater|check");
    ASSERT_TRUE(update.is_object()) << update.dump();
    EXPECT_EQ(d.err("main", "plugin:updater|install", {{"rid", update.at("rid")}}),
              "no downloaded update to install: download it first");
    EXPECT_EQ(d.ok("main", "plugin:updater|download", {{"rid", update.at("rid")}}), nullptr);
    EXPECT_EQ(read_file(exe_), kOldBuild) << "downloading alone replaces nothing";
    EXPECT_EQ(d.ok("main", "plugin:updater|install", {{"rid", update.at("rid")}}), nullptr);
    d.wait_for_exit_request();
  });
  EXPECT_EQ(read_file(exe_), package);
  EXPECT_TRUE(outcome.restart);
}

TEST_F(UpdaterCommands, RefusesAPackageSignedWithAnotherKey) {
  const std::string package = "#!/bin/sh\necho forged build\n";
  // The package is properly signed, but with a key other than the one the app is configured with.
  publish("0.8.0", package, make_minisign_key(h_.dir.path() / "other", "other"));
  const auto outcome = run_driven(h_, [&](PageDriver& d, HeadlessBackend&, App&) {
    // The check still offers the update, so the refusal shows up only when the package is
    // downloaded.
    const Json update = d.ok("main", "plugin:updater|check");
    ASSERT_TRUE(update.is_object()) << update.dump();
    const std::string error = d.err("main", "plugin:updater|download_and_install", {{"rid", update.at("rid")}});
    EXPECT_NE(error.find("key"), std::string::npos) << error;
    // A rid one above the offered one matches nothing and is treated as if no check had been made.
    EXPECT_EQ(d.err("main", "plugin:updater|download_and_install", {{"rid", update.at("rid").get<int>() + 1}}),
              "no update offered: check for updates first");
  });
  // A refused package must leave the program as it was and cause no restart.
  EXPECT_EQ(read_file(exe_), kOldBuild);
  EXPECT_FALSE(outcome.restart);
}

TEST_F(UpdaterCommands, NothingNewerIsNull) {
  // The published version equals the running 0.7.1, and equal doesn't count as newer, so the check
  // gives null.
  publish("0.7.1", "same", key_);
  run_driven(h_, [](PageDriver& d, HeadlessBackend&, App&) {
    EXPECT_EQ(d.ok("main", "plugin:updater|check"), nullptr);
    // With nothing offered there is nothing to download.
    EXPECT_EQ(d.err("main", "plugin:updater|download"), "no update offered: check for updates first");
  });
}

}  // namespace
