/*
 * Exercises the secret store through its public calls: storing, reading, removing, sharing between
 * threads and refusing bad keys. Tests that keep values need a running secret service, because
 * entries live there and not in the store object. They also share one schema, so each test uses
 * keys of its own, and a new test must do the same. The last test starts a separate probe program
 * in surroundings that lack the service and judges the lines it prints.
 */
#include "secrets/secret_store.hpp"

#include "process/runner.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vexlor::secrets {
namespace {

using namespace std::string_literals;

constexpr std::string_view kSchema = "com.vexlor.desktop";
// Entries are found only under the schema they were stored with, so a changed application
// identifier would lose sight of earlier ones. This stops the build if the two drift apart.
static_assert(kSchema == kAppIdentifier);

TEST(SecretStore, StoresReadsAndDeletesAnEntry) {
  auto store = make_secret_store(kSchema);
  ASSERT_TRUE(store->store("sb-auth-token", R"({"access_token":"a","refresh_token":"r"})"));

  // A read has two layers: the outer result tells whether the lookup worked, the inner optional
  // whether an entry exists. A missing entry is therefore a success with nothing in it, as the
  // read after the removal shows.
  const auto read = store->read("sb-auth-token");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->value_or("<none>"), R"({"access_token":"a","refresh_token":"r"})");

  ASSERT_TRUE(store->remove("sb-auth-token"));
  const auto gone = store->read("sb-auth-token");
  ASSERT_TRUE(gone) << gone.error().display();
  EXPECT_FALSE(gone->has_value());
  EXPECT_TRUE(store->remove("sb-auth-token")) << "removing a missing entry succeeds";
}

TEST(SecretStore, MissingEntryReadsAsNothing) {
  const auto read = make_secret_store(kSchema)->read("never-stored");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_FALSE(read->has_value());
}

TEST(SecretStore, StoringAgainReplacesTheValueAndKeysStayApart) {
  auto store = make_secret_store(kSchema);
  ASSERT_TRUE(store->store("vexlor.acct.one.session", "first"));
  ASSERT_TRUE(store->store("vexlor.acct.two.session", "other"));
  // The first key is written again after the second one exists, so the checks show that neither
  // replacing nor removing it touches its neighbour.
  ASSERT_TRUE(store->store("vexlor.acct.one.session", "second"));

  EXPECT_EQ(store->read("vexlor.acct.one.session")->value_or(""), "second");
  EXPECT_EQ(store->read("vexlor.acct.two.session")->value_or(""), "other");
  ASSERT_TRUE(store->remove("vexlor.acct.one.session"));
  EXPECT_EQ(store->read("vexlor.acct.two.session")->value_or(""), "other");
}

TEST(SecretStore, ValuesAreKeptByteForByte) {
  auto store = make_secret_store(kSchema);
  // The s suffix keeps the full length of a literal: "with\0nul" is eight bytes, where a plain C
  // string would stop after four.
  const std::string values[] = {""s, "with\0nul"s, "\xff\xfe not utf-8"s, std::string(200000, 'x'), "日本語"s};
  for (const auto& value : values) {
    ASSERT_TRUE(store->store("k", value));
    const auto read = store->read("k");
    ASSERT_TRUE(read) << read.error().display();
    // An empty value must stay distinct from a missing entry, so presence is checked before the
    // bytes are compared.
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, value);
  }
}

TEST(SecretStore, EntriesAreFiledUnderTheSchemaAndSurviveANewStore) {
  ASSERT_TRUE(make_secret_store(kSchema)->store("shared-key", "ours"));

  // Each call here builds a new store object, so the value must come from outside the one that
  // wrote it. The same key under another schema finds nothing.
  EXPECT_EQ(make_secret_store(kSchema)->read("shared-key")->value_or(""), "ours");
  const auto other = make_secret_store("com.example.other")->read("shared-key");
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_FALSE(other->has_value());
}

// Windows of the front end reach the store at the same time from several
// threads of the blocking pool.
TEST(SecretStore, ConcurrentCallersEachKeepTheirEntries) {
  auto store = make_secret_store(kSchema);
  std::vector<std::thread> threads;
  // One slot per thread, sized before any thread starts: each thread writes only to its own
  // string, so no lock is needed, and the slots are read after the joins.
  std::vector<std::string> errors(8);
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied because the loop goes on changing it; what is captured by
    // reference outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string key = "thread-" + std::to_string(t);
        const std::string value = key + "-value-" + std::to_string(i);
        if (auto st = store->store(key, value); !st) {
          errors[t] = st.error().display();
          return;
        }
        const auto read = store->read(key);
        // No other thread uses this key, so the read must give exactly the value just written,
        // such as "thread-3-value-9".
        if (!read || read->value_or("") != value) {
          errors[t] = "read back " + (read ? read->value_or("<none>") : read.error().display());
          return;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
}

TEST(SecretStore, RefusesKeysThatAreNotText) {
  auto store = make_secret_store(kSchema);
  // The keys are empty, not valid UTF-8, and cut by a zero byte. Without the s suffix the last
  // would end at "nul" and be an ordinary key. All three operations must refuse them, not just
  // storing.
  for (const auto& key : {""s, "bad\xff"s, "nul\0inside"s}) {
    const auto stored = store->store(key, "v");
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().text.starts_with("protected storage: the key must")) << stored.error().text;
    EXPECT_FALSE(store->read(key));
    EXPECT_FALSE(store->remove(key));
  }
}

// Without a secret service every operation fails with one clear message and
// nothing is written anywhere else.
TEST(SecretStore, FailsClearlyWithoutASecretService) {
  testing::TempDir tmp;
  // The configuration names no service folders, so this bus has nothing it could start on demand
  // when the probe asks for a secret service.
  const auto bare_bus = tmp.write("bare-bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" + tmp.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  struct Case {
    const char* name;
    process::ProcessDescription probe;
  };
  // The home and working folders both point at the temporary folder, so a file written there as a
  // fallback would show in the count at the end. In the second case dbus-run-session starts a
  // private bus from the configuration and runs the probe on it.
  const Case cases[] = {
      {"no session bus",
       {VEXLOR_SECRET_PROBE, {}, tmp.path(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                                              {"HOME", tmp.path().string()}}, {"DISPLAY"}}},
      {"a bus on which no secret service is provided",
       {"dbus-run-session", {"--config-file=" + bare_bus.string(), "--", VEXLOR_SECRET_PROBE}, tmp.path(),
        {{"HOME", tmp.path().string()}}, {"DISPLAY"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = process::run_with_timeout(c.probe, std::chrono::seconds(60), "probe", process::Wording::Program);
    // The probe returns 0 even when its operations fail, so success here means only that it ran;
    // the outcomes are in its output.
    ASSERT_TRUE(out) << out.error().display();
    for (const char* op : {"store: ", "read: ", "delete: "}) {
      EXPECT_NE(out->find(op + "protected storage is unavailable: no secret service is running ("s), std::string::npos)
          << *out;
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1) << "only the bus configuration";
}

}  // namespace
}  // namespace vexlor::secrets
