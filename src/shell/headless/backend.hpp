#pragma once
// An in-memory backend for tests and for the headless command driver: windows,
// tray and event loop modelled in memory, every call recorded in `log`.

#include "shell/backend.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace vexlor::shell::headless {

struct WindowState {
  WebViewId view = 0;
  config::WindowSettings settings;
  WebViewPage page;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
};

class HeadlessBackend final : public Backend {
 public:
  // The loop quits with -1 when it runs longer than `limit` (a hung test).
  explicit HeadlessBackend(std::chrono::milliseconds limit = std::chrono::seconds(20)) : limit_(limit) {}

  void attach(BackendHost& host) override { host_ = &host; }
  void trace(std::string_view step) override { record(std::string(step)); }
  int run() override;
  void quit(int code) override;
  void post(std::move_only_function<void()> fn) override;

  Result<WebViewId> create_window(const config::WindowSettings& settings, const WebViewPage& page,
                                  const std::optional<config::Icon>& icon) override;
  bool has_window(const std::string& label) const override;
  Status show_window(const std::string& label) override;
  Status hide_window(const std::string& label) override;
  Status unminimize_window(const std::string& label) override;
  Status focus_window(const std::string& label) override;
  Status destroy_window(const std::string& label) override;
  Result<bool> is_focused(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  void deliver(WebViewId view, std::string batch) override;
  [[nodiscard]] bool takes_text_arguments() const override { return text_arguments; }
  void deliver_with_texts(WebViewId view, std::string batch, std::vector<std::string> texts) override;

  Status create_tray(const TraySettings& tray) override;
  bool has_tray(std::string_view id) const override;
  Status set_tray_menu(std::string_view id, const Menu& menu) override;
  Status init_notifications(std::string_view app_name, std::string_view origin) override;
  Status notify(const std::string& title, const std::string& body) override;

  // --- test controls (call on the loop, e.g. from `after_ready`) ---------
  std::function<void(HeadlessBackend&)> after_ready;
  bool fail_tray = false;
  bool fail_hide = false;
  bool fail_window = false;
  bool no_notifications = false;  // no notification service on the session
  bool text_arguments = false;    // long reply texts as arguments of their own

  // The user presses a window's close button.
  void user_closes(const std::string& label);
  // The window system moves the keyboard focus to (or away from) a window.
  void set_focus(const std::string& label, bool focused);
  void user_picks_menu_item(const std::string& id) { host_->on_menu_event(id); }
  void page_sends(const std::string& label, std::string_view text, std::string uri = {});
  void minimize(const std::string& label);
  BackendHost& host() { return *host_; }

  // --- recorded ------------------------------------------------------------
  std::vector<std::string> log_snapshot() const;
  std::vector<std::pair<WebViewId, std::string>> deliveries() const;
  // The texts handed beside each delivery (empty for most), by delivery.
  std::vector<std::vector<std::string>> delivered_texts() const;
  // Desktop notifications shown, as "title: body".
  std::vector<std::string> notifications() const;
  std::map<std::string, WindowState> windows;
  std::optional<TraySettings> tray;
  int quit_calls = 0;

 private:
  void record(std::string line);
  WindowState* find(const std::string& label);

  BackendHost* host_ = nullptr;
  std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::string> log_;
  std::vector<std::pair<WebViewId, std::string>> deliveries_;
  std::vector<std::vector<std::string>> delivered_texts_;
  std::vector<std::string> notifications_;
  std::optional<int> exit_code_;
  WebViewId next_view_ = 1;
};

}  // namespace vexlor::shell::headless
