/*
 * Boots the app on the headless backend and checks start-up order, exit rules, the hand-over from
 * a second launch and command dispatch. A script runs on the event loop once the app is ready and
 * must bring about the exit itself, since run returns only when the loop has ended. Checks made
 * after run read what the backend recorded.
 */
#include "harness.hpp"

#include "core/app_paths.hpp"
#include "shell/single_instance.hpp"

#include <sys/resource.h>

#include <thread>

using namespace vexlor;
using namespace vexlor::testing;
using shell::Json;

TEST(Startup, StepsRunInOrderAndTheKeyIsGone) {
  AppHarness h;
  ::setenv("ANTHROPIC_API_KEY", "sk-secret", 1);
  // The key is in the environment before run_app begins, so the null from getenv further down
  // shows that start-up removed it from the process.
  const int code = h.run([](HeadlessBackend& b, App& app) {
    EXPECT_EQ(app.states().placed(), (std::vector<std::string>{"AgentRuns", "LocalMcpState", "SystemAudioState",
                                                                "MeetingPromptState"}));
    b.user_picks_menu_item("quit");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::getenv("ANTHROPIC_API_KEY"), nullptr);
  // The whole log is compared, so an added, missing or moved step fails the test. Facilities come
  // before states, and the window and tray before local-mcp.
  const std::vector<std::string> expected = {
      "facility:single-instance", "facility:deep-link", "facility:opener", "facility:notification",
      "facility:updater", "facility:process", "facility:autostart",
      "state:AgentRuns", "state:LocalMcpState", "state:SystemAudioState", "state:MeetingPromptState",
      "config", "build", "event-loop", "ready",
      "create_window main vexlor-app://localhost/index.html", "create_tray main", "local-mcp",
      "quit 0",
  };
  EXPECT_EQ(h.backend->log_snapshot(), expected);
  const auto& main = h.backend->windows.at("main");
  EXPECT_TRUE(main.maximized);
  EXPECT_EQ(main.settings.title, "Vexlor");
  EXPECT_EQ(main.settings.width, 1280);
  EXPECT_EQ(main.settings.height, 800);
  EXPECT_EQ(main.settings.min_width, 960);
  EXPECT_EQ(main.settings.min_height, 600);
  EXPECT_NE(main.page.main_script.find("windowLabel: \"main\""), std::string::npos);
}

TEST(Startup, TheSoftOpenFileLimitIsRaisedToTheHardOne) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 128) GTEST_SKIP() << "hard limit too small to lower";
  // Lowers the soft limit alone, because an unprivileged process can't raise a hard limit again.
  // With a hard limit of 4096 the pair becomes 64 and 4096, and start-up must turn it into 4096
  // and 4096.
  const rlimit lowered{64, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  AppHarness h;
  rlimit during{};
  // The limit is read from inside the running app, after start-up has had its chance to raise it.
  const int code = h.run([&](HeadlessBackend& b, App&) {
    ::getrlimit(RLIMIT_NOFILE, &during);
    b.user_picks_menu_item("quit");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(during.rlim_cur, limit.rlim_max);
  EXPECT_EQ(during.rlim_max, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(Startup, TrayFailureEndsStartUp) {
  AppHarness h;
  h.backend->fail_tray = true;
  ::testing::internal::CaptureStderr();
  // A failed tray must keep the script from running and end the app with a non-zero code and the
  // reason on stderr.
  const int code = h.run([](HeadlessBackend&, App&) { ADD_FAILURE() << "setup should have failed"; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_NE(err.find("Failed to setup app: no notification area\n"), std::string::npos) << err;
  // local-mcp follows create_tray in the normal order, so its absence shows that start-up stopped
  // at the tray.
  const auto log = h.backend->log_snapshot();
  EXPECT_EQ(std::find(log.begin(), log.end(), "local-mcp"), log.end());
}

TEST(Lifecycle, ClosingTheMainWindowHidesIt) {
  AppHarness h;
  const int code = h.run([](HeadlessBackend& b, App& app) {
    // A close request for main ends in a hide: the window stays registered with the app and merely
    // stops being visible.
    b.user_closes("main");
    EXPECT_TRUE(app.has_window("main"));
    EXPECT_FALSE(b.windows.at("main").visible);
    b.user_picks_menu_item("quit");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h.after_ready_log(),
            (std::vector<std::string>{"create_window main vexlor-app://localhost/index.html", "create_tray main",
                                      "local-mcp", "user closes main", "hide main", "quit 0"}));
}

TEST(Lifecycle, WhenHidingFailsTheWindowStaysOpen) {
  AppHarness h;
  // With hiding refused, the close request must not fall back to destroying the window; the
  // failure is reported on stderr.
  h.backend->fail_hide = true;
  ::testing::internal::CaptureStderr();
  h.run([](HeadlessBackend& b, App& app) {
    b.user_closes("main");
    EXPECT_TRUE(app.has_window("main"));
    EXPECT_TRUE(b.windows.at("main").visible);
    b.user_picks_menu_item("quit");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to hide the main window: the window system refused\n");
}

TEST(Lifecycle, OtherWindowsCloseAndTheLastOneGoneIsNoExit) {
  AppHarness h;
  const int code = h.run([](HeadlessBackend& b, App& app) {
    config::WindowSettings call;
    call.label = "call-abc";
    ASSERT_TRUE(app.create_window(call));
    // A window with another label is really destroyed by the same user action that hides main.
    b.user_closes("call-abc");
    EXPECT_FALSE(app.has_window("call-abc"));
    // The shell asks to exit once its last window has gone: refused.
    b.destroy_window("main");
    EXPECT_EQ(b.quit_calls, 0);
    // Without a code the exit is refused, unlike request_exit(3) in the next test, which ends the
    // app with 3.
    app.request_exit(std::nullopt);
    EXPECT_EQ(b.quit_calls, 0);
    // Posted rather than called, so the quit runs in a later turn of the loop; that it arrives
    // shows the loop survived the loss of its windows.
    b.post([&b] { b.user_picks_menu_item("quit"); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h.backend->quit_calls, 1);
}

TEST(Lifecycle, ExitWithACodeEndsWithIt) {
  AppHarness h;
  EXPECT_EQ(h.run([](HeadlessBackend&, App& app) { app.request_exit(3); }), 3);
}

TEST(Lifecycle, SecondLaunchHandsItsLinkOverWithoutShowingAnything) {
  AppHarness h;
  const int code = h.run([](HeadlessBackend& b, App&) {
    b.user_closes("main");  // hidden, as it usually is
    // The thread plays the second process, which leaves the loop free while hand_off runs.
    std::thread([&b] {
      const auto dir = shell::single_instance_dir(kAppIdentifier);
      ASSERT_TRUE(dir);
      // Of the two arguments only the link reaches the page. The flag is dropped, and the second
      // hand-off, with no arguments, adds no message, so two launches give one event.
      EXPECT_TRUE(shell::SingleInstance::hand_off(*dir, kAppIdentifier,
                                                  {"/somewhere", {"--flag", "vexlor://auth/callback?code=1"}}));
      EXPECT_TRUE(shell::SingleInstance::hand_off(*dir, kAppIdentifier, {"/", {}}));
      // Two nested posts put the quit two turns back, behind work already queued by the hand-offs,
      // so the event is delivered before the loop stops.
      b.post([&b] { b.post([&b] { b.quit(0); }); });
    }).detach();
  });
  EXPECT_EQ(code, 0);
  const auto main = h.backend->windows.at("main");
  EXPECT_FALSE(main.visible);
  const auto log = h.after_ready_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "show main"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "focus main"), 0);
  EXPECT_EQ(page_messages(*h.backend, main.view),
            (std::vector<Json>{Json{{"event", "deep-link://new-url"}, {"payload", {"vexlor://auth/callback?code=1"}}}}));
}

TEST(Commands, PagesReachTheHandlerOnlyFromTheAppOrigin) {
  AppHarness h;
  std::vector<std::string> seen;
  h.options.handle_invoke = [&seen](shell::CommandRequest& r) {
    // False means the command was not taken and ends in the not-found error. Names are compared by
    // case, so Ping gets that error while ping is handled.
    if (r.name != "ping") return false;
    seen.push_back(r.window_label);
    // The argument {"__channel__":4} becomes a channel whose messages reach the page tagged with
    // 4. The hello is sent first and so arrives before the reply.
    auto channel = r.open_channel(r.args["onEvent"]);
    EXPECT_TRUE(channel);
    if (channel) (*channel)->send("hello");
    r.reply.ok("pong");
    return true;
  };
  h.run([](HeadlessBackend& b, App&) {
    b.page_sends("main", R"({"id":1,"cmd":"ping","args":{"onEvent":{"__channel__":4}}})");
    b.page_sends("main", R"({"id":2,"cmd":"Ping"})");
    // Call 3 comes from a foreign origin: it reaches no handler and gets no reply, not even an
    // error, so no message with id 3 is expected below.
    b.page_sends("main", R"({"id":3,"cmd":"ping"})", "https://evil.example/index.html");
    // The page receives event x before the reply to call 4.
    b.page_sends("main", R"({"id":4,"cmd":"plugin:event|emit","args":{"event":"x","payload":1}})");
    b.page_sends("main", R"({"id":5,"cmd":"plugin:app|version"})");
    // Posting the quit lets the queued replies go out first.
    b.post([&b] { b.quit(0); });
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"main"}));
  const auto view = h.backend->windows.at("main").view;
  EXPECT_EQ(page_messages(*h.backend, view),
            (std::vector<Json>{Json{{"channel", 4}, {"message", "hello"}}, Json{{"id", 1}, {"ok", "pong"}},
                               Json{{"id", 2}, {"err", "Command Ping not found"}},
                               Json{{"event", "x"}, {"payload", 1}}, Json{{"id", 4}, {"ok", nullptr}},
                               Json{{"id", 5}, {"ok", "0.7.1"}}}));
}
