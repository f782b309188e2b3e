#pragma once
// The platform under the application: windows with their web views, the tray
// icon, the event loop. `gtk/` implements it with GTK 3 + WebKitGTK,
// `headless/` with an in-memory model that records every call for tests.
//
// Everything here runs on the main thread (the thread that calls `run`),
// except `post`, which may be called from any thread.

#include "config/app_context.hpp"
#include "core/app_error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::shell {

using WebViewId = std::uint64_t;

struct MenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
};
using Menu = std::vector<MenuEntry>;

struct TraySettings {
  std::string id;
  std::string tooltip;
  std::optional<config::Icon> icon;
  Menu menu;
};

// A decompressed asset with its content type, or nothing (the request fails).
struct AssetResponse {
  std::string bytes;
  std::string content_type;
};
using AssetCallback = std::move_only_function<void(std::optional<AssetResponse>)>;

// What a backend reports to the application, on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual void on_ready() = 0;
  // A window's close button: answers whether the window may close.
  virtual bool on_close_requested(const std::string& label) = 0;
  virtual void on_window_destroyed(const std::string& label, WebViewId view) = 0;
  virtual void on_menu_event(const std::string& id) = 0;
  // One message from a page's bridge; `page_uri` is the top frame's address.
  virtual void on_page_message(WebViewId view, std::string_view page_uri, std::string_view text) = 0;
  // A request of the app's origin; `done` may be called later, on the main thread.
  virtual void on_asset_request(std::string_view path, AssetCallback done) = 0;
  // A link the page wants opened outside (clicked http(s), mailto or tel link).
  virtual void on_external_link(const std::string& url) = 0;
  // The session asks the process to end (SIGTERM, SIGINT).
  virtual void on_terminate() = 0;
  // A window gained or lost the keyboard focus.
  virtual void on_focus_changed(const std::string& label, bool focused) = 0;
};

// What a new window loads and injects.
struct WebViewPage {
  std::string url;          // full address of its page
  std::string origin;       // the app's origin: "vexlor-app://localhost"
  std::string main_script;  // bridge object, injected into the page's world
  std::string relay_script; // relay, injected into the bridge's own world
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual void attach(BackendHost& host) = 0;
  // Records one start-up step (the headless backend keeps them for tests).
  virtual void trace(std::string_view step) { (void)step; }

  // Runs the event loop; `on_ready` fires once it runs. Answers the exit code.
  virtual int run() = 0;
  virtual void quit(int code) = 0;
  virtual void post(std::move_only_function<void()> fn) = 0;

  virtual Result<WebViewId> create_window(const config::WindowSettings& settings, const WebViewPage& page,
                                          const std::optional<config::Icon>& icon) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Status hide_window(const std::string& label) = 0;
  virtual Status unminimize_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  // Closes the window for good, without asking (its destruction is reported
  // through `on_window_destroyed`).
  virtual Status destroy_window(const std::string& label) = 0;
  virtual Result<bool> is_focused(const std::string& label) const = 0;
  // Labels of the open windows, in creation order.
  virtual std::vector<std::string> window_labels() const = 0;
  // Hands a batch of messages (a JSON array text) to the page's bridge.
  virtual void deliver(WebViewId view, std::string batch) = 0;
  // Whether `deliver_with_texts` may be used: long reply texts then travel as
  // arguments of their own, neither escaped into the batch nor parsed again
  // by the page.
  [[nodiscard]] virtual bool takes_text_arguments() const { return false; }
  // `deliver`, with the texts of the batch's {"id":N,"okText":true} replies,
  // in the batch's order (UTF-8 without NUL). Used only when
  // `takes_text_arguments` says so.
  virtual void deliver_with_texts(WebViewId view, std::string batch, std::vector<std::string> texts) {
    (void)texts;
    deliver(view, std::move(batch));
  }

  virtual Status create_tray(const TraySettings& tray) = 0;
  virtual bool has_tray(std::string_view id) const = 0;
  virtual Status set_tray_menu(std::string_view id, const Menu& menu) = 0;

  // Desktop notifications are available once this answers success; the
  // pages of `origin` may then use the web view's notifications as well.
  virtual Status init_notifications(std::string_view app_name, std::string_view origin) = 0;
  // Shows one desktop notification. Any thread (it may wait on the session bus).
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace vexlor::shell
