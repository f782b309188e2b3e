/*
 * Checks who may run which command, using the application's own access list, so a change to that
 * list can alter the results here. A command name, the caller's labels and whether its page is
 * local lead to one of three decisions: pass to a facility, refuse, or leave to the program. An
 * allowed command may also carry a scope, which the second test takes on to the separate check of
 * URLs.
 */
#include "shell/access.hpp"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::shell;

TEST(AccessCheck, Decisions) {
  using Kind = AccessDecision::Kind;
  struct Case {
    const char* command;
    const char* label;
    bool local;
    Kind kind;
  };
  // The label "call" is refused although "call-general" passes, so the hyphen is part of what has
  // to match. Names without the plugin form come out as Program even when no such command exists:
  // this check does not look them up.
  const Case cases[] = {
      // The five changing window commands and the queries, from each window of the capability.
      {"plugin:window|show", "main", true, Kind::Facility},
      {"plugin:window|hide", "main", true, Kind::Facility},
      {"plugin:window|set_focus", "meeting-prompt", true, Kind::Facility},
      {"plugin:window|destroy", "call-general", true, Kind::Facility},
      {"plugin:window|set_badge_count", "main", true, Kind::Facility},
      {"plugin:window|is_focused", "call-share-1f0e", true, Kind::Facility},
      {"plugin:webview|create_webview_window", "call-share-1f0e", true, Kind::Facility},
      {"plugin:updater|download_and_install", "main", true, Kind::Facility},
      // Granted commands whose facility may still not know them pass the check.
      {"plugin:menu|new", "main", true, Kind::Facility},
      // Not granted.
      {"plugin:window|close", "main", true, Kind::Refused},
      {"plugin:window|set_title", "main", true, Kind::Refused},
      {"plugin:window|minimize", "call-x", true, Kind::Refused},
      {"plugin:window|maximize", "main", true, Kind::Refused},
      {"plugin:opener|open_path", "main", true, Kind::Refused},
      {"plugin:opener|reveal_item_in_dir", "main", true, Kind::Refused},
      {"plugin:webview|clear_all_browsing_data", "main", true, Kind::Refused},
      {"plugin:nothing|here", "main", true, Kind::Refused},
      // Windows outside the capability, and pages of another origin.
      {"plugin:window|show", "settings", true, Kind::Refused},
      {"plugin:window|show", "call", true, Kind::Refused},
      {"plugin:window|show", "", true, Kind::Refused},
      {"plugin:window|show", "main", false, Kind::Refused},
      // The program's own commands are open to every window.
      {"list_local_vaults", "settings", true, Kind::Program},
      {"secret_store_get", "", false, Kind::Program},
      {"no_such_command", "main", true, Kind::Program},
  };
  const auto& acl = config::access_control_list();
  for (const auto& c : cases) {
    // The one label fills both label fields, so no case covers a caller in which they differ.
    const auto d = check_access(acl, c.command, Caller{c.label, c.label, c.local});
    EXPECT_EQ(d.kind, c.kind) << c.command << " from " << c.label;
    // The refusal text is the same for an unknown command, one not granted, a wrong window and a
    // foreign page, so a caller cannot tell the reasons apart.
    if (c.kind == Kind::Refused) {
      EXPECT_EQ(d.error, "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AccessCheck, OnlyTheOpenerCarriesItsScope) {
  const auto& acl = config::access_control_list();
  const auto open = check_access(acl, "plugin:opener|open_url", Caller{"main", "main", true});
  ASSERT_EQ(open.kind, AccessDecision::Kind::Facility);
  // The scope is a pointer that is null for commands without one, so it has to be checked before
  // the loop below dereferences it.
  ASSERT_NE(open.scope, nullptr);
  EXPECT_EQ(check_access(acl, "plugin:window|show", Caller{"main", "main", true}).scope, nullptr);

  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {{"https://example.com/a?b", true}, {"http://127.0.0.1:8080/", true},
                        {"mailto:someone@example.com", false}, {"tel:+123", false},
                        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"HTTPS://x", false},
                        {"https:/x", false}};
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(*open.scope, c.url), c.allowed) << c.url;
}
