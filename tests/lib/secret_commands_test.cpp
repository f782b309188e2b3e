// The protected-storage commands through the page path, with a real secret
// service (gnome-keyring in a private D-Bus session, see
// tests/secrets/with_secret_service.sh).

#include "page_driver.hpp"

using namespace vexlor;
using namespace vexlor::testing;
using shell::Json;

// A missing key and a stored one both answer with ok, the former with null. PageDriver::ok also
// fails when the reply has no ok field, so these nulls are real answers and not lost ones.
TEST(SecretCommands, StoreReadAndDeleteByKey) {
  AppHarness h;
  run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
    // The value is itself JSON text and must come back as the same string, not as a parsed object.
    const std::string session = R"({"access_token":"a","refresh_token":"r"})";
    EXPECT_EQ(d.ok("main", "secret_store_get", {{"key", "sb-auth-token"}}), nullptr);
    EXPECT_EQ(d.ok("main", "secret_store_set", {{"key", "sb-auth-token"}, {"value", session}}), nullptr);
    EXPECT_EQ(d.ok("main", "secret_store_get", {{"key", "sb-auth-token"}}), session);

    // Any window of the app may use it, call windows and others alike.
    d.ok("main", "plugin:webview|create_webview_window", {{"options", {{"label", "other"}, {"url", "index.html"}}}});
    // The second window reads what the first wrote and then overwrites it, so both work on the
    // same entry.
    EXPECT_EQ(d.ok("other", "secret_store_get", {{"key", "sb-auth-token"}}), session);
    EXPECT_EQ(d.ok("other", "secret_store_set", {{"key", "sb-auth-token"}, {"value", "second"}}), nullptr);
    EXPECT_EQ(d.ok("main", "secret_store_get", {{"key", "sb-auth-token"}}), "second");

    EXPECT_EQ(d.ok("main", "secret_store_delete", {{"key", "sb-auth-token"}}), nullptr);
    EXPECT_EQ(d.ok("main", "secret_store_get", {{"key", "sb-auth-token"}}), nullptr);
    // Deleting is repeatable: a key that isn't there gives null, not an error.
    EXPECT_EQ(d.ok("main", "secret_store_delete", {{"key", "sb-auth-token"}}), nullptr) << "already gone";
  });
}

TEST(SecretCommands, FailuresAreTheStoresText) {
  AppHarness h;
  run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
    // A missing argument and one of the wrong type share one wording, which names the argument and
    // the command.
    EXPECT_EQ(d.err("main", "secret_store_set", {{"key", "k"}}),
              "invalid args `value` for command `secret_store_set`: missing or not a string");
    EXPECT_EQ(d.err("main", "secret_store_delete", {{"key", 5}}),
              "invalid args `key` for command `secret_store_delete`: missing or not a string");
    // An empty key is a string and so passes the argument check; the storage turns it down, hence
    // the different prefix.
    const std::string empty_key = d.err("main", "secret_store_set", {{"key", ""}, {"value", "v"}});
    EXPECT_TRUE(empty_key.starts_with("protected storage: the key must")) << empty_key;
  });
}

TEST(SecretCommands, WithoutASecretServiceEveryCallFails) {
  AppHarness h;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
             {"secret_store_set", {{"key", "k"}, {"value", "v"}}},
             {"secret_store_get", {{"key", "k"}}},
             {"secret_store_delete", {{"key", "k"}}}}) {
      // The arguments are valid here, so the error comes from the storage. The text is compared up
      // to the opening bracket, which leaves the detail after it open.
      const std::string error = d.err("main", cmd, args);
      EXPECT_TRUE(error.starts_with("protected storage is unavailable: no secret service is running (")) << error;
    }
  });
}
