/*
 * Turns the calls commands make on ShellServices into plain data that tests set up beforehand or
 * read afterwards. Window operations and events all pass through op(), which logs them and decides
 * between success and failure; tray and opener calls skip the log and leave their trace in their
 * own members.
 */
#pragma once
// A desktop shell without a display for the command tests: windows by label,
// with every operation on them logged, a main-thread queue run by hand, the
// tray's texts and the files handed to the opener.

#include "lib/commands/command_table.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vexlor::testing {

class FakeShell : public commands::ShellServices {
 public:
  std::set<std::string, std::less<>> windows;
  // The key is the operation without the window label, so an entry for `show` makes showing fail
  // for every window. For an event it is the whole text `emit`, event name and payload.
  std::map<std::string, std::string, std::less<>> failing;  // operation -> error text
  std::vector<std::string> log;
  std::vector<std::function<void()>> queued;
  bool queue_fails = false;
  lib::TrayLabels tray;
  std::vector<std::filesystem::path> opened;
  std::string open_fails;

  bool window_exists(std::string_view label) override { return windows.contains(label); }
  Status show_window(std::string_view label) override { return op("show", label); }
  Status unminimize_window(std::string_view label) override { return op("unminimize", label); }
  Status focus_window(std::string_view label) override { return op("focus", label); }
  Status close_window(std::string_view label) override {
    auto done = op("close", label);
    // A close that fails leaves the window in the set.
    if (done) windows.erase(windows.find(label));
    return done;
  }
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    return op("emit " + std::string(event) + " " + payload.dump(), label);
  }
  Status run_on_main_thread(std::function<void()> task) override {
    if (queue_fails) return fail(AppError::other("event loop closed"));
    queued.push_back(std::move(task));
    return ok();
  }
  Status set_tray_labels(const lib::TrayLabels& labels) override {
    tray = labels;
    return ok();
  }
  Status open_path(const std::filesystem::path& file) override {
    if (!open_fails.empty()) return fail(AppError::other(open_fails));
    opened.push_back(file);
    return ok();
  }
  void run_queued() {
    // The queue is emptied before the tasks run, so a task may queue another without disturbing
    // this loop; the new one waits for the next call.
    auto tasks = std::move(queued);
    queued.clear();
    for (auto& t : tasks) t();
  }

 private:
  Status op(const std::string& what, std::string_view label) {
    // Logged before the failure check, so failed attempts appear in the log too.
    log.push_back(what + " " + std::string(label));
    if (auto it = failing.find(what); it != failing.end()) return fail(AppError::other(it->second));
    return ok();
  }
};

}  // namespace vexlor::testing
