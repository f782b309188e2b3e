/*
 * Checks the tray icon, its menu and what its items do, through picks made by a simulated user and
 * through direct calls to set_tray_labels. The app runs on the headless backend, which keeps tray
 * and windows as plain data. Item ids choose the action, so texts can be replaced without touching
 * it.
 */
#include "harness.hpp"

#include "lib/tray.hpp"

using namespace vexlor;
using namespace vexlor::testing;
using shell::Json;

namespace {

// Flattens a menu for comparison: an item becomes id:text, a separator three dashes. An empty text
// leaves the colon, as in "meetings:".
std::vector<std::string> menu_lines(const shell::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& m : menu) out.push_back(m.separator ? "---" : m.id + ":" + m.text);
  return out;
}

}  // namespace

TEST(Tray, IconAndDefaultMenu) {
  AppHarness h;
  h.run([](HeadlessBackend& b, App&) { b.user_picks_menu_item("quit"); });
  ASSERT_TRUE(h.backend->tray);
  EXPECT_EQ(h.backend->tray->id, "main");
  EXPECT_EQ(h.backend->tray->tooltip, "Vexlor");
  ASSERT_TRUE(h.backend->tray->icon);
  EXPECT_EQ(h.backend->tray->icon->width, 32);
  // 32 by 32 pixels with four bytes each make 4096.
  EXPECT_EQ(h.backend->tray->icon->rgba.size(), 4096u);
  EXPECT_EQ(menu_lines(h.backend->tray->menu),
            (std::vector<std::string>{"open:Open Vexlor", "meetings:Record meeting notes", "---", "quit:Quit Vexlor"}));
}

TEST(Tray, OpenRestoresShowsAndFocusesTheMainWindow) {
  AppHarness h;
  h.run([](HeadlessBackend& b, App&) {
    b.user_closes("main");
    // The window is now both hidden and minimized, so open has to undo the two states and then
    // give it focus.
    b.minimize("main");
    b.user_picks_menu_item("open");
    const auto& w = b.windows.at("main");
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focused);
    EXPECT_FALSE(w.minimized);
    b.user_picks_menu_item("quit");
  });
  const auto log = h.after_ready_log();
  // Takes the last four lines, which skips the start-up and closing steps; the log must hold at
  // least four.
  const std::vector<std::string> tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"unminimize main", "show main", "focus main", "quit 0"}));
}

TEST(Tray, MeetingsShowsTheWindowAndAsksForTheMeetingsView) {
  AppHarness h;
  h.run([](HeadlessBackend& b, App&) {
    b.user_closes("main");
    b.user_picks_menu_item("meetings");
    EXPECT_TRUE(b.windows.at("main").visible);
    // The quit waits for a later turn, so that the event for the page is delivered before the loop
    // ends.
    b.post([&b] { b.user_picks_menu_item("quit"); });
  });
  const auto view = h.backend->windows.at("main").view;
  EXPECT_EQ(page_messages(*h.backend, view),
            (std::vector<Json>{Json{{"event", "tray:open-meetings"}, {"payload", nullptr}}}));
}

TEST(Tray, QuitEndsWithZero) {
  AppHarness h;
  EXPECT_EQ(h.run([](HeadlessBackend& b, App&) { b.user_picks_menu_item("quit"); }), 0);
}

TEST(Tray, DiagnosticLines) {
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> act;
    std::string stderr_text;
  };
  const std::vector<Case> cases = {
      {"unknown item", [](HeadlessBackend& b) { b.user_picks_menu_item("other"); },
       "tray: unhandled menu item other\n"},
      {"open without a main window",
       [](HeadlessBackend& b) {
         b.destroy_window("main");
         b.user_picks_menu_item("open");
       },
       "tray: the main window is gone\n"},
      {"meetings without a main window",
       [](HeadlessBackend& b) {
         // Meetings takes two steps, showing the window and then sending the event. Each reports
         // its own failure, hence two lines here against one for open.
         b.destroy_window("main");
         b.user_picks_menu_item("meetings");
       },
       "tray: the main window is gone\n"
       "tray: failed to request the meetings view: no window labelled main\n"},
  };
  for (const auto& c : cases) {
    // Each case needs a new harness, since run uses up the options.
    AppHarness h;
    ::testing::internal::CaptureStderr();
    h.run([&c](HeadlessBackend& b, App&) {
      c.act(b);
      b.user_picks_menu_item("quit");
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
  }
}

TEST(Tray, LabelsReplaceTheMenuAndKeepTheIds) {
  AppHarness h;
  h.run([](HeadlessBackend& b, App& app) {
    // Labels are given in the order open, meetings, quit. An empty one is used as it is, without a
    // default text.
    EXPECT_EQ(lib::set_tray_labels(app, {"Vexlor を開く", "", "終了"}), Json(nullptr));
    EXPECT_EQ(menu_lines(b.tray->menu), (std::vector<std::string>{"open:Vexlor を開く", "meetings:", "---", "quit:終了"}));
    b.tray.reset();
    // With the tray gone the call returns an error, even though the app is still running.
    EXPECT_EQ(lib::set_tray_labels(app, {}).error().display(), "the tray icon is gone");
    b.user_picks_menu_item("quit");
  });
}
