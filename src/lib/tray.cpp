/*
 * Builds the tray menu, hands it to the desktop backend and turns clicks on its items back into
 * actions. The id strings set in the menu builder must match the ones compared in the event
 * handler, since nothing else links the two. Start-up creates the icon, and a later change of
 * labels replaces the whole menu under the same tray id.
 */
#include "lib/tray.hpp"

#include <iostream>

namespace vexlor::lib {

Result<shell::Menu> build_tray_menu(shell::App& /*app*/, const TrayLabels& labels) {
  return shell::Menu{
      {"open", labels.open, false},
      {"meetings", labels.meetings, false},
      {"", "", true},
      {"quit", labels.quit, false},
  };
}

Status build_tray_icon(shell::App& app) {
  auto menu = build_tray_menu(app, TrayLabels{});
  if (!menu) return fail(menu.error());
  // Set before the icon is created, so that a click cannot arrive while there is no handler for
  // it.
  app.set_menu_event_hook(handle_menu_event);
  shell::TraySettings tray{std::string(kTrayId), app.context().config.product_name, app.context().default_window_icon,
                       std::move(*menu)};
  return app.backend().create_tray(tray);
}

Result<shell::Json> set_tray_labels(shell::App& app, const TrayLabels& labels) {
  if (!app.backend().has_tray(kTrayId)) return fail(AppError::other("the tray icon is gone"));
  auto menu = build_tray_menu(app, labels);
  if (!menu) return fail(AppError::other("failed to build the tray menu: " + menu.error().display()));
  if (auto st = app.backend().set_tray_menu(kTrayId, *menu); !st) {
    return fail(AppError::other("failed to update the tray menu: " + st.error().display()));
  }
  return shell::Json(nullptr);
}

void handle_menu_event(shell::App& app, const std::string& id) { handle_tray_menu_event(app, id); }

void handle_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "meetings") {
    show_main_window(app);
    // Sent even when showing the window failed, because show_main_window only logs its failures.
    if (auto st = app.emit_to("main", "tray:open-meetings", nullptr); !st) {
      std::cerr << "tray: failed to request the meetings view: " << st.error().display() << "\n";
    }
  } else if (id == "quit") {
    // The explicit code sets this apart from the shell's own exit request, which handle_run_event
    // holds back.
    app.request_exit(0);
  } else {
    std::cerr << "tray: unhandled menu item " << id << "\n";
  }
}

void show_main_window(shell::App& app) {
  if (!app.has_window("main")) {
    std::cerr << "tray: the main window is gone\n";
    return;
  }
  (void)app.unminimize_window("main");
  // A failed un-minimise is ignored, but a failed show ends here, as there is then no visible
  // window to focus.
  if (auto st = app.show_window("main"); !st) {
    std::cerr << "tray: failed to show the main window: " << st.error().display() << "\n";
    return;
  }
  if (auto st = app.focus_window("main"); !st) {
    std::cerr << "tray: failed to focus the main window: " << st.error().display() << "\n";
  }
}

}  // namespace vexlor::lib
