/*
 * Pins down what the application's access list grants, so that a change to the rights must also be
 * made here. The expected commands are kept by facility, turned into full command names and
 * compared with the built list as a whole. Further tests check the windows covered, the single URL
 * scope, the link from the application record and the pattern matching.
 */
#include "config/acl.hpp"
#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace vexlor::config;

namespace {

// The commands the application's capability grants, by facility, as the
// product's rights are written down (125 in all).
const std::map<std::string, std::vector<std::string>> kExpected = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
             "version", "shell_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"deep-link", {"get_current"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "destroy",
                "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
                "scene_identifier", "set_badge_count", "set_focus", "show", "theme", "title"}},
};

}  // namespace

TEST(AccessList, GrantsExactlyTheListedCommands) {
  std::vector<std::string> expected;
  for (const auto& [facility, commands] : kExpected) {
    // Full names join the facility and the command, so "app" and "name" give "plugin:app|name".
    for (const auto& c : commands) expected.push_back("plugin:" + facility + "|" + c);
  }
  // The table is grouped for reading and not strictly ordered: under "app", "version" stands
  // before "shell_version". Sorting is needed before the comparison below.
  std::sort(expected.begin(), expected.end());
  // Checks the table itself first, so an entry lost or added here by mistake is not taken for a
  // change in the access list.
  ASSERT_EQ(expected.size(), 125u);

  const auto& acl = access_control_list();
  std::vector<std::string> built;
  // The built list is copied in its own order and deliberately left unsorted; sorting it here
  // would hide a list that is out of order.
  for (const auto& g : acl.granted) built.emplace_back(g.command);
  EXPECT_EQ(built, expected);  // sorted, each command once
  for (const auto& name : expected) EXPECT_NE(acl.find(name), nullptr) << name;
  EXPECT_TRUE(acl.denied.empty());
}

TEST(AccessList, CapabilityWindowsOriginAndTheOneScope) {
  const auto& acl = access_control_list();
  // The comparison includes the order of the patterns. With "call-*" a window named "call-general"
  // is covered, while one named "settings" is not.
  EXPECT_EQ(std::vector<std::string>(acl.windows.begin(), acl.windows.end()),
            (std::vector<std::string>{"main", "meeting-prompt", "call-*"}));
  EXPECT_TRUE(acl.webviews.empty());
  EXPECT_TRUE(acl.local_origin);
  for (const auto& g : acl.granted) {
    if (g.command == "plugin:opener|open_url") {
      // A grant carries a scope number, and scope_of turns it into the scope itself. Only the
      // grant for opening URLs has one, number 1; for the others the lookup must give null.
      const UrlScope* scope = acl.scope_of(g);
      // Has to stop the test on null, because the scope is dereferenced below.
      ASSERT_NE(scope, nullptr);
      EXPECT_EQ(g.scope, 1u);
      EXPECT_EQ(std::vector<std::string>(scope->allow.begin(), scope->allow.end()),
                (std::vector<std::string>{"https://*", "http://*"}));
      EXPECT_TRUE(scope->deny.empty());
    } else {
      EXPECT_EQ(acl.scope_of(g), nullptr) << g.command;
    }
  }
  // Not granted: changing window commands beyond the five, the opener's file
  // operations, clearing the browsing data.
  for (const char* name : {"plugin:window|close", "plugin:window|set_title", "plugin:window|minimize",
                           "plugin:window|maximize", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir",
                           "plugin:webview|clear_all_browsing_data", "plugin:window", "plugin:"}) {
    // The last two names are mere beginnings of granted ones, so a lookup that matched by prefix
    // would fail here.
    EXPECT_EQ(acl.find(name), nullptr) << name;
  }
}

TEST(AccessList, IsPartOfTheApplicationRecord) {
  const AssetTable assets;
  // Compares addresses, not contents: the record must point at the one shared list, and repeated
  // calls must return that same object.
  EXPECT_EQ(build_app_context(assets)->acl, &access_control_list());
}

TEST(AccessList, GlobMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"call-*", "call-", true},           {"call-*", "call-share-abc", true}, {"call-*", "call", false},
      {"call-*", "xcall-1", false},        {"main", "main", true},             {"main", "main2", false},
      {"https://*", "https://a.b/c", true}, {"https://*", "http://a", false},  {"*", "", true},
      {"a*b*c", "a-b-b-c", true},          {"a*b*c", "a-b-b-", false},
  };
  // A star stands for any run of characters, even none, and the pattern must cover the whole text.
  // So "call-*" accepts "call-" but not "xcall-1", and "main" rejects "main2". For "a*b*c" against
  // "a-b-b-c", the stars can take "-" and "-b-"; "a-b-b-" fails because no "c" is left for the
  // end.
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}
