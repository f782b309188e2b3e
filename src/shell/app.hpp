#pragma once
// The application handle: the configuration, the managed states, the async
// runtime, the hooks and the facilities, over one platform backend. Start-up
// (src/lib) configures it as a builder, then `build`s it with the
// configuration and `run`s the event loop.
//
// Facility commands ("plugin:{facility}|{command}") answered here:
//   event|emit {event, payload}           broadcast an event to every window
//   deep-link|get_current                 links the process was started with, or null
//   process|exit {code}, process|restart
//   app|name, app|version, app|identifier
//   autostart|enable, disable, is_enabled
//   opener|open_url {url}                 http(s) only
// New links reach every page as the event "deep-link://new-url" (a list of links).

#include "config/app_context.hpp"
#include "core/runtime.hpp"
#include "shell/backend.hpp"
#include "shell/command.hpp"
#include "shell/messenger.hpp"
#include "shell/single_instance.hpp"
#include "shell/state_registry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::shell {

inline constexpr std::string_view kAppScheme = "vexlor-app";
inline constexpr std::string_view kAppOrigin = "vexlor-app://localhost";
inline constexpr std::string_view kNewLinkEvent = "deep-link://new-url";

enum class RunEventKind { Ready, ExitRequested };
struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> code;  // ExitRequested: the exit code, if any
  bool prevent_exit = false;
};

enum class WindowEventKind { CloseRequested, Destroyed };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  bool prevent_close = false;
};

class App;
using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(App&, const std::string& label, WindowEvent&)>;
using RunEventHook = std::function<void(App&, RunEvent&)>;
using MenuEventHook = std::function<void(App&, const std::string& id)>;
using SecondInstanceHook = std::function<void(App&, const SecondLaunch&)>;

class App final : public BackendHost {
 public:
  using TraceFn = std::function<void(std::string_view)>;
  explicit App(unsigned worker_threads = 0, TraceFn trace = {});
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Backend& backend() { return *backend_; }
  Runtime& runtime() { return *runtime_; }
  StateRegistry& states() { return states_; }
  Messenger& messenger() { return *messenger_; }

  // --- builder ------------------------------------------------------------
  void set_setup_hook(SetupHook hook) { setup_ = std::move(hook); }
  void set_window_event_hook(WindowEventHook hook) { window_event_ = std::move(hook); }
  void set_invoke_handler(InvokeHandler handler) { invoke_ = std::move(handler); }
  void set_menu_event_hook(MenuEventHook hook) { menu_event_ = std::move(hook); }

  // Facilities.
  // Single instance: answers false when another instance took this launch (the
  // caller then ends with 0).
  Result<bool> register_single_instance(std::string_view identifier, SecondInstanceHook hook, SecondLaunch self);
  void register_deep_links();
  void register_opener(bool open_clicked_links);
  void register_notifications() { trace("facility:notification"); notifications_ = true; }
  void register_updater();
  void register_process_control() {
    trace("facility:process");
    process_control_ = true;
  }
  void register_autostart() {
    trace("facility:autostart");
    autostart_ = true;
  }

  // Builds the application from the configuration over its backend (after
  // the facilities, states and hooks).
  void build(config::AppContext context, Backend& backend);
  void trace(std::string_view step) const {
    if (trace_) trace_(step);
  }
  [[nodiscard]] const config::AppContext& context() const { return context_; }
  [[nodiscard]] std::string origin() const;

  // Runs the event loop; answers the exit code.
  int run(RunEventHook on_run_event);

  // --- while running (main thread unless noted) ---------------------------
  Status show_window(const std::string& label) { return backend_->show_window(label); }
  Status hide_window(const std::string& label) { return backend_->hide_window(label); }
  Status unminimize_window(const std::string& label) { return backend_->unminimize_window(label); }
  Status focus_window(const std::string& label) { return backend_->focus_window(label); }
  [[nodiscard]] bool has_window(const std::string& label) const { return backend_->has_window(label); }
  Result<WebViewId> create_window(const config::WindowSettings& settings);

  // Any thread.
  Status emit_to(std::string_view label, std::string_view event, const Json& payload);
  void emit_all(std::string_view event, const Json& payload);
  // An exit request; without a code it goes through the run-event hook,
  // which may refuse it.
  void request_exit(std::optional<int> code);
  void request_restart();
  [[nodiscard]] bool restart_requested() const { return restart_; }
  // Gives up the single-instance guard (before the process replaces itself).
  void release_single_instance();

  // Reports the links of the configured schemes among `args` to the pages.
  void report_links(const std::vector<std::string>& args);
  [[nodiscard]] const std::vector<std::string>& deep_link_schemes() const { return schemes_; }

  // Answers one call from a page (also used by tests).
  void dispatch(CommandRequest request);

  // --- BackendHost ----------------------------------------------------------
  void on_ready() override;
  bool on_close_requested(const std::string& label) override;
  void on_window_destroyed(const std::string& label, WebViewId view) override;
  void on_menu_event(const std::string& id) override;
  void on_page_message(WebViewId view, std::string_view page_uri, std::string_view text) override;
  void on_asset_request(std::string_view path, AssetCallback done) override;
  void on_external_link(const std::string& url) override;
  void on_terminate() override;

 private:
  bool dispatch_facility(CommandRequest& request);
  void open_url(const std::string& url);

  TraceFn trace_;
  Backend* backend_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<Messenger> messenger_;
  StateRegistry states_;
  config::AppContext context_;

  SetupHook setup_;
  WindowEventHook window_event_;
  InvokeHandler invoke_;
  MenuEventHook menu_event_;
  RunEventHook run_event_;
  SecondInstanceHook second_instance_;

  std::unique_ptr<SingleInstance> single_instance_;
  SecondLaunch launch_;
  bool deep_links_ = false;
  std::vector<std::string> schemes_;
  std::optional<std::vector<std::string>> current_links_;
  bool open_clicked_links_ = false;
  bool notifications_ = false;
  bool process_control_ = false;
  bool autostart_ = false;
  bool restart_ = false;
  bool running_ = false;
};

}  // namespace vexlor::shell
