#pragma once
// The parts of vexlor-cmd: a backend that prints what the application hands
// its main window's page, and the session that turns input lines into
// command requests of that window.

#include "shell/app.hpp"
#include "shell/headless/backend.hpp"

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

namespace vexlor::tools {

using Json = nlohmann::ordered_json;

// The headless backend, except that every message delivered to a page
// (replies, events, channel messages) is written as one JSON line.
class PrintingBackend final : public shell::Backend {
 public:
  explicit PrintingBackend(std::ostream& out) : out_(out) {}

  shell::headless::HeadlessBackend& inner() { return inner_; }
  // Writes one line, whole.
  void print(const Json& line);

  void attach(shell::BackendHost& host) override { inner_.attach(host); }
  void trace(std::string_view step) override { inner_.trace(step); }
  int run() override { return inner_.run(); }
  void quit(int code) override { inner_.quit(code); }
  void post(std::move_only_function<void()> fn) override { inner_.post(std::move(fn)); }
  Result<shell::WebViewId> create_window(const config::WindowSettings& settings, const shell::WebViewPage& page,
                                         const std::optional<config::Icon>& icon) override {
    return inner_.create_window(settings, page, icon);
  }
  bool has_window(const std::string& label) const override { return inner_.has_window(label); }
  Status show_window(const std::string& label) override { return inner_.show_window(label); }
  Status hide_window(const std::string& label) override { return inner_.hide_window(label); }
  Status unminimize_window(const std::string& label) override { return inner_.unminimize_window(label); }
  Status focus_window(const std::string& label) override { return inner_.focus_window(label); }
  Status destroy_window(const std::string& label) override { return inner_.destroy_window(label); }
  Result<bool> is_focused(const std::string& label) const override { return inner_.is_focused(label); }
  std::vector<std::string> window_labels() const override { return inner_.window_labels(); }
  void deliver(shell::WebViewId view, std::string batch) override;
  Status create_tray(const shell::TraySettings& tray) override { return inner_.create_tray(tray); }
  bool has_tray(std::string_view id) const override { return inner_.has_tray(id); }
  Status set_tray_menu(std::string_view id, const shell::Menu& menu) override { return inner_.set_tray_menu(id, menu); }
  Status init_notifications(std::string_view app_name, std::string_view origin) override {
    return inner_.init_notifications(app_name, origin);
  }
  Status notify(const std::string& title, const std::string& body) override { return inner_.notify(title, body); }

 private:
  // A driver session may hold a clone for half an hour; the loop itself
  // never gives up.
  shell::headless::HeadlessBackend inner_{std::chrono::hours(24 * 365)};
  std::mutex mutex_;
  std::ostream& out_;
};

// Requests from input lines, sent as the main window's page would send them.
// Runs on the main loop, except `post_line` and `post_end_of_input`, which the
// input reader calls.
class Session {
 public:
  Session(shell::App& app, PrintingBackend& backend) : app_(app), backend_(backend) {}

  void post_line(std::string line);
  void post_end_of_input();

 private:
  void dispatch(const std::string& line);
  [[nodiscard]] bool runs_live() const;
  // Ends the session once the input has ended, every reply is written and no
  // agent run is left.
  void finish_when_done(bool confirmed = false);

  shell::App& app_;
  PrintingBackend& backend_;
  std::size_t pending_ = 0;  // replies not yet delivered
  bool input_ended_ = false;
};

}  // namespace vexlor::tools
