// The shell's facility commands and its access check, called the way pages
// call them, over the headless backend.

#include "page_driver.hpp"

#include "shell/desktop_entry.hpp"

#include <fstream>

using namespace vexlor;
using namespace vexlor::testing;
using shell::Json;

namespace {

// Arguments for creating a window with the given label. Tests that need a refused request change a
// copy of them.
Json call_window(const std::string& label) {
  return {{"options",
           {{"label", label}, {"url", "index.html#/call/general"}, {"title", "Vexlor Meeting"}, {"width", 1080},
            {"height", 720}, {"minWidth", 480}, {"minHeight", 360}}}};
}

// A file that cannot be opened reads as empty text, which lets a caller poll for a file that does
// not exist yet.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Facilities, AccessCheckOnTheCommandPath) {
  AppHarness h;
  run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
    // The access check comes before the search for a handler, so the wording tells them apart:
    // "not allowed by ACL" for a command that was never granted, "not found" for one that passed
    // the check but has no handler.
    EXPECT_EQ(d.err("main", "plugin:window|close"), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(d.err("main", "plugin:opener|open_path", {{"path", "/etc"}}),
              "Command plugin:opener|open_path not allowed by ACL");
    // Granted, but no facility answers it.
    EXPECT_EQ(d.err("main", "plugin:menu|new"), "Command plugin:menu|new not found");
    EXPECT_EQ(d.err("main", "no_such_command"), "Command no_such_command not found");

    // A call window of a share link has the main window's rights.
    EXPECT_EQ(d.ok("main", "plugin:webview|create_webview_window", call_window("call-share-1f0e")), nullptr);
    // The label fits the capability's "call-*" pattern, which is what gives this window its
    // rights; "settings" below fits none of the patterns.
    EXPECT_EQ(d.ok("call-share-1f0e", "plugin:app|name"), "Vexlor");
    EXPECT_EQ(d.ok("call-share-1f0e", "plugin:window|is_focused", {{"label", "main"}}), false);

    // A window outside the capability calls no facility command, but the
    // program's own commands still reach their handlers.
    EXPECT_EQ(d.ok("main", "plugin:webview|create_webview_window", call_window("settings")), nullptr);
    EXPECT_EQ(d.err("settings", "plugin:window|show"), "Command plugin:window|show not allowed by ACL");
    EXPECT_EQ(d.err("settings", "plugin:app|name"), "Command plugin:app|name not allowed by ACL");
    // The complaint about the `key` argument proves that the call got past the access check and
    // into the handler, since an empty object was sent on purpose.
    EXPECT_EQ(d.err("settings", "secret_store_get", Json::object()),
              "invalid args `key` for command `secret_store_get`: missing or not a string");
    EXPECT_EQ(d.err("settings", "no_such_command"), "Command no_such_command not found");
  });
}

TEST(Facilities, WindowsAndCallWindows) {
  AppHarness h;
  run_driven(h, [](PageDriver& d, HeadlessBackend& b, App& app) {
    EXPECT_EQ(d.ok("main", "plugin:window|get_all_windows"), Json::array({"main"}));
    EXPECT_EQ(d.ok("main", "plugin:webview|create_webview_window", call_window("call-general")), nullptr);
    EXPECT_EQ(d.ok("main", "plugin:window|get_all_windows"), Json::array({"main", "call-general"}));
    // The relative page address given at creation is resolved against the app's own origin, and
    // the part after the hash is kept.
    EXPECT_EQ(d.on_loop([&] { return b.windows.at("call-general").page.url; }),
              "vexlor-app://localhost/index.html#/call/general");
    // An unset minimum width reads as 0 and so fails the comparison instead of passing unnoticed.
    EXPECT_EQ(d.on_loop([&] { return b.windows.at("call-general").settings.min_width.value_or(0); }), 480);

    // The same label again fails as an event; unsafe labels and pages of
    // other origins are refused at once.
    EXPECT_EQ(d.ok("main", "plugin:webview|create_webview_window", call_window("call-general")), nullptr);
    const auto created = d.received("main", "window:created");
    const auto failed = d.received("main", "window:creation-failed");
    // Both creation calls answered without an error, yet only one window was created. A page has
    // to watch the two events to learn the real outcome.
    EXPECT_EQ(created, (std::vector<Json>{{{"event", "window:created"}, {"payload", {{"label", "call-general"}}}}}));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["payload"],
              (Json{{"label", "call-general"}, {"error", "a window labelled call-general exists"}}));
    // Only the address differs from a valid request, so the refusal can have no other cause.
    auto remote = call_window("call-x");
    remote["options"]["url"] = "https://example.com/";
    EXPECT_EQ(d.err("main", "plugin:webview|create_webview_window", remote),
              "a window can only show a page of the app, not https://example.com/");
    auto bad = call_window("call x");
    EXPECT_NE(d.err("main", "plugin:webview|create_webview_window", bad).find("invalid window label"),
              std::string::npos);

    // Focus: the answer of is_focused and the focus events of each window.
    d.on_loop([&] { b.set_focus("main", true); return 0; });
    EXPECT_EQ(d.ok("main", "plugin:window|set_focus", {{"label", "call-general"}}), nullptr);
    EXPECT_EQ(d.ok("main", "plugin:window|is_focused", {{"label", "call-general"}}), true);
    // Without a label the command applies to the calling window; with one, it applies to the
    // window named.
    EXPECT_EQ(d.ok("main", "plugin:window|is_focused"), false);
    EXPECT_EQ(d.received("call-general", "window:focus-changed").back()["payload"],
              (Json{{"label", "call-general"}, {"focused", true}}));
    EXPECT_EQ(d.received("main", "window:focus-changed").back()["payload"],
              (Json{{"label", "main"}, {"focused", false}}));
    d.on_loop([&] { b.set_focus("main", true); return 0; });
    EXPECT_EQ(d.received("call-general", "window:focus-changed").back()["payload"]["focused"], false);
    EXPECT_EQ(d.received("main", "window:focus-changed").back()["payload"]["focused"], true);
    EXPECT_EQ(d.ok("call-general", "plugin:window|is_focused", {{"label", "main"}}), true);

    // Show, hide, badge count.
    EXPECT_EQ(d.ok("main", "plugin:window|hide"), nullptr);
    EXPECT_FALSE(d.on_loop([&] { return b.windows.at("main").visible; }));
    // A hidden window can be shown again by another one, here the call window acting on "main".
    EXPECT_EQ(d.ok("call-general", "plugin:window|show", {{"label", "main"}}), nullptr);
    EXPECT_TRUE(d.on_loop([&] { return b.windows.at("main").visible; }));
    EXPECT_EQ(d.ok("main", "plugin:window|set_badge_count", {{"value", 7}}), nullptr);
    EXPECT_EQ(d.on_loop([&] { return app.badge_count("main"); }), 7);
    // Null removes the badge, leaving no count at all rather than a count of zero.
    EXPECT_EQ(d.ok("main", "plugin:window|set_badge_count", {{"value", nullptr}}), nullptr);
    EXPECT_EQ(d.on_loop([&] { return app.badge_count("main"); }), std::nullopt);
    EXPECT_EQ(d.err("main", "plugin:window|show", {{"label", "nowhere"}}), "window not found");

    // A call window closes itself.
    EXPECT_EQ(d.ok("call-general", "plugin:window|destroy"), nullptr);
    EXPECT_EQ(d.ok("main", "plugin:window|get_all_windows"), Json::array({"main"}));
  });
}

TEST(Facilities, EventsReachWindowsAndNativeListeners) {
  AppHarness h;
  run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
    d.ok("main", "plugin:webview|create_webview_window", call_window("call-a"));
    // Registers channel 7 for "ping". The returned id marks the messages sent on that channel and
    // is needed again to stop listening.
    const Json id = d.ok("main", "plugin:event|listen", {{"event", "ping"}, {"handler", {{"__channel__", 7}}}});
    ASSERT_TRUE(id.is_number_unsigned());
    d.received("main");

    EXPECT_EQ(d.ok("call-a", "plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), nullptr);
    // The main window gets the event in two forms: a plain one without an id, checked here, and
    // then the channel message with the listener's id, checked next as the last item received.
    EXPECT_EQ(d.received("main", "ping"), (std::vector<Json>{{{"event", "ping"}, {"payload", {{"n", 1}}}}}));
    EXPECT_EQ(d.received("main").back(),
              (Json{{"channel", 7}, {"message", {{"event", "ping"}, {"payload", {{"n", 1}}}, {"id", id}}}}));
    // An emitted event also goes back to the window that sent it.
    EXPECT_EQ(d.received("call-a", "ping"), (std::vector<Json>{{{"event", "ping"}, {"payload", {{"n", 1}}}}}));
    // emit_to reaches the named window only.
    const auto before = d.received("main").size();
    EXPECT_EQ(d.ok("main", "plugin:event|emit_to", {{"target", "call-a"}, {"event", "only"}, {"payload", 2}}),
              nullptr);
    EXPECT_EQ(d.received("call-a").back(), (Json{{"event", "only"}, {"payload", 2}}));
    EXPECT_EQ(d.received("main").size(), before);

    EXPECT_EQ(d.ok("main", "plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}), nullptr);
    d.ok("call-a", "plugin:event|emit", {{"event", "ping"}});
    // After unlisten the last message is the plain event and no longer a channel message, so the
    // native listener is gone while the window itself is still reached. An event sent without a
    // payload arrives with null.
    EXPECT_EQ(d.received("main").back(), (Json{{"event", "ping"}, {"payload", nullptr}}));
    // Argument errors name the command by its short form `emit`, unlike the access errors, which
    // give the full name.
    EXPECT_EQ(d.err("main", "plugin:event|emit", {{"payload", 1}}),
              "invalid args `event` for command `emit`: missing or not a string");
  });
}

TEST(Facilities, ApplicationAndDeepLinks) {
  AppHarness h;
  // The link is passed as a start argument, so it has to be added before run_driven starts the
  // app; get_current then returns it in an array.
  h.options.args.push_back("vexlor://auth/callback?code=abc");
  run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
    EXPECT_EQ(d.ok("main", "plugin:app|name"), "Vexlor");
    EXPECT_EQ(d.ok("main", "plugin:app|version"), "0.7.1");
    EXPECT_EQ(d.ok("main", "plugin:app|identifier"), "com.vexlor.desktop");
    EXPECT_EQ(d.ok("main", "plugin:deep-link|get_current"), Json::array({"vexlor://auth/callback?code=abc"}));
  });
}

TEST(Facilities, AutostartEntry) {
  AppHarness h;
  // The entry lies below the test's temporary folder, so enabling autostart here leaves the user's
  // real settings alone.
  const auto entry = h.dir.path() / "home/config/autostart/com.vexlor.desktop.desktop";
  run_driven(h, [&](PageDriver& d, HeadlessBackend&, App&) {
    EXPECT_EQ(d.ok("main", "plugin:autostart|is_enabled"), false);
    EXPECT_EQ(d.ok("main", "plugin:autostart|enable"), nullptr);
    EXPECT_EQ(d.ok("main", "plugin:autostart|is_enabled"), true);
    const std::string text = read_text(entry);
    const auto exe = shell::current_executable();
    ASSERT_TRUE(exe.is_absolute());
    // The newlines on both sides make this a match of the whole line: the quoted absolute path and
    // nothing after it.
    EXPECT_NE(text.find("\nExec=\"" + exe.string() + "\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("%u"), std::string::npos) << "started without arguments";
    EXPECT_EQ(d.ok("main", "plugin:autostart|enable"), nullptr) << "enabling twice is fine";
    EXPECT_EQ(d.ok("main", "plugin:autostart|disable"), nullptr);
    // Disabling deletes the entry file rather than marking it as off, and the state reported next
    // agrees with that.
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(d.ok("main", "plugin:autostart|is_enabled"), false);
    EXPECT_EQ(d.ok("main", "plugin:autostart|disable"), nullptr) << "disabling twice is fine";
  });
}

TEST(Facilities, OpenerOpensOnlyWebAddresses) {
  AppHarness h;
  // A stand-in for the system's opener that records what it was given.
  const auto bin = h.dir.path() / "bin";
  const auto opened = h.dir.path() / "opened.txt";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    // Each call appends its first argument as one line, so an unwanted second opening would show
    // up as an extra line.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  // The script must be executable, or the search through PATH would pass over it.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // The test's folder goes in front, so its xdg-open is found before one installed on the system.
  // PATH is set before the app starts.
  const std::string path = bin.string() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);
  run_driven(h, [&](PageDriver& d, HeadlessBackend&, App&) {
    for (const char* url : {"mailto:someone@example.com", "file:///etc/passwd", "javascript:alert(1)"}) {
      EXPECT_EQ(d.err("main", "plugin:opener|open_url", {{"url", url}}), "Not allowed to open url " + std::string(url));
    }
    EXPECT_EQ(d.ok("main", "plugin:opener|open_url", {{"url", "https://example.com/a b"}}), nullptr);
    // The command's reply does not show that the opener has already run, so the test looks every
    // 10 ms until the file has text, for at most 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_text(opened).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The exact match shows that the address arrived as one argument with its space intact, and
    // that no refused address was opened.
    EXPECT_EQ(read_text(opened), "https://example.com/a b\n");
  });
}

TEST(Facilities, Notifications) {
  AppHarness h;
  run_driven(h, [](PageDriver& d, HeadlessBackend& b, App&) {
    EXPECT_EQ(d.ok("main", "plugin:notification|is_permission_granted"), true);
    EXPECT_EQ(d.ok("main", "plugin:notification|request_permission"), "granted");
    EXPECT_EQ(d.ok("main", "plugin:notification|notify", {{"options", {{"title", "Ann"}, {"body", "hello"}}}}),
              nullptr);
    EXPECT_EQ(d.ok("main", "plugin:notification|notify", {{"options", {{"title", "Vexlor"}}}}), nullptr);
    // The backend records title and body joined by a colon and a space. The second notification
    // has no body, so its text ends right after the separator.
    EXPECT_EQ(b.notifications(), (std::vector<std::string>{"Ann: hello", "Vexlor: "}));
  });

  AppHarness without;
  // Must be set before the run starts, so that the app finds no notification service from the
  // beginning.
  without.backend->no_notifications = true;
  ::testing::internal::CaptureStderr();
  run_driven(without, [](PageDriver& d, HeadlessBackend& b, App&) {
    EXPECT_EQ(d.ok("main", "plugin:notification|is_permission_granted"), false);
    EXPECT_EQ(d.ok("main", "plugin:notification|request_permission"), "denied");
    EXPECT_EQ(d.err("main", "plugin:notification|notify", {{"options", {{"title", "x"}}}}),
              "desktop notifications are not available");
    EXPECT_TRUE(b.notifications().empty());
  });
  // Three commands ran without the service, yet stderr holds a single line: the failure is not
  // reported again for each command.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "notifications: desktop notifications are not available\n");
}

TEST(Facilities, ProcessExitAndRestart) {
  {
    AppHarness h;
    // The request is sent without waiting for an answer, and the check rests on the outcome that
    // run_driven returns once the app has ended. Each half uses its own harness because each run
    // ends its app.
    const auto outcome = run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
      // The process ends at once: the page may never see the reply.
      d.send("main", "plugin:process|exit", {{"code", 3}});
    });
    EXPECT_EQ(outcome.code, 3);
    EXPECT_FALSE(outcome.restart);
  }
  {
    AppHarness h;
    const auto outcome = run_driven(h, [](PageDriver& d, HeadlessBackend&, App&) {
      d.send("main", "plugin:process|restart");
    });
    // A restart also ends with code 0, so the restart flag is what tells it from an ordinary exit.
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.restart);
  }
}
