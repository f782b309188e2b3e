/*
 * Ties a platform backend, the messenger to the pages, the worker runtime and the program's hooks
 * into one application object. Registration comes first, then build, then run: build sets backend_
 * and messenger_, which later calls use without a null check, and it reads the flags that
 * registration left. A page message goes from on_page_message to dispatch, and from there to
 * dispatch_facility or the invoke handler, with the answer returning through the request's reply
 * handle. Slow work such as running helper programs or unpacking large assets goes to the blocking
 * pool.
 */
#include "shell/app.hpp"

#include "process/runner.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_entry.hpp"

#include <unistd.h>

#include <iostream>

namespace vexlor::shell {

namespace {

// Entries at least this large are decompressed on the blocking pool.
constexpr std::size_t kLargeAsset = 256 * 1024;

// Answers an empty string when the link cannot be read; build then skips installing the desktop
// entry.
std::string executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

bool label_matches_capability(std::string_view label) {
  return label == "main" || label == "meeting-prompt" || label.starts_with("call-");
}

}  // namespace

App::App(unsigned worker_threads, TraceFn trace)
    : trace_(std::move(trace)), runtime_(std::make_unique<Runtime>(worker_threads)) {}

// Left to member order, runtime_ would be destroyed after messenger_ and context_, which are
// declared later. Resetting it here ends the workers while the members their tasks may use still
// exist. The null checks cover an App that was never built.
App::~App() {
  if (messenger_) messenger_->close();
  if (single_instance_) single_instance_->release();
  runtime_.reset();  // joins the workers before the rest goes
}

Result<bool> App::register_single_instance(std::string_view identifier, SecondInstanceHook hook, SecondLaunch self) {
  trace("facility:single-instance");
  // Kept before the guard is tried because both outcomes need it: hand_off sends it to the running
  // instance, and build looks in it for links.
  launch_ = std::move(self);
  auto dir = single_instance_dir(identifier);
  if (!dir) return fail(dir.error());
  auto guard = SingleInstance::acquire(*dir, identifier);
  if (!guard) return fail(guard.error());
  // A successful result holding a null guard means another instance owns the lock. If the hand-off
  // then fails, the caller gets an error rather than false, so a lost launch is not taken for a
  // delivered one.
  if (!*guard) {
    if (auto st = SingleInstance::hand_off(*dir, identifier, launch_); !st) return fail(st.error());
    return false;
  }
  // Later launches wait in the socket's backlog until the app is built.
  single_instance_ = std::move(*guard);
  second_instance_ = std::move(hook);
  return true;
}

void App::register_deep_links() {
  trace("facility:deep-link");
  deep_links_ = true;
}

void App::register_opener(bool open_clicked_links) {
  trace("facility:opener");
  open_clicked_links_ = open_clicked_links;
}

void App::register_updater() {
  // The updater reads its endpoint and key from the configuration; checking,
  // verifying and installing come with its own module.
  trace("facility:updater");
}

void App::release_single_instance() {
  if (single_instance_) single_instance_->release();
}

void App::build(config::AppContext context, Backend& backend) {
  trace("build");
  context_ = std::move(context);
  backend_ = &backend;
  backend_->attach(*this);
  messenger_ = std::make_shared<Messenger>(backend);
  if (notifications_) {
    // A failure here is only logged; the application is built without working notifications.
    if (auto st = backend_->init_notifications(context_.config.product_name); !st) {
      std::cerr << "notifications: " << st.error().display() << "\n";
    }
  }
  if (single_instance_) {
    single_instance_->serve([this](SecondLaunch launch) {
      // Posting moves the launch onto the backend's loop. Links are reported first, so the hook
      // already finds current_links_ updated.
      backend_->post([this, launch = std::move(launch)] {
        report_links(launch.argv);
        if (second_instance_) second_instance_(*this, launch);
      });
    });
  }
  if (!deep_links_) return;
  schemes_ = config::deep_link_schemes(context_.config);
  const auto links = scheme_links(launch_.argv, schemes_);
  // Left unset when there are no links, so that get_current answers null and not an empty list.
  if (!links.empty()) current_links_ = links;
  // Make this executable the handler of the schemes for the current user.
  DesktopEntry entry{context_.config.identifier, context_.config.product_name, executable_path()};
  if (entry.executable.empty() || schemes_.empty()) return;
  // The task holds copies of the entry and the schemes and does not touch the App. A scheme that
  // fails to register is logged and the loop goes on to the next.
  runtime_->blocking_pool().submit([entry, schemes = schemes_] {
    auto written = write_desktop_entry(applications_dir(), entry, schemes);
    if (!written) {
      std::cerr << "deep link: failed to install the desktop entry: " << written.error().display() << "\n";
      return;
    }
    if (!*written) return;
    for (const auto& scheme : schemes) {
      process::ProcessDescription xdg_mime;
      xdg_mime.program = "xdg-mime";
      xdg_mime.args = {"default", entry.identifier + ".desktop", "x-scheme-handler/" + scheme};
      auto r = process::run_with_timeout(std::move(xdg_mime), std::chrono::seconds(30), "xdg-mime",
                                         process::Wording::Program);
      if (!r) std::cerr << "deep link: failed to register the scheme " << scheme << ": " << r.error().display() << "\n";
    }
  });
}

std::string App::origin() const {
  if (context_.config.dev_url) {
    const std::string& url = *context_.config.dev_url;
    const auto scheme_end = url.find("://");
    const auto path = scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
    return url.substr(0, path);
  }
  return std::string(kAppOrigin);
}

Result<WebViewId> App::create_window(const config::WindowSettings& settings) {
  const std::string base = origin() + "/";
  // Leading slashes go because base already ends in one; "/index.html" and "index.html" give the
  // same address, and an empty url gives base itself.
  std::string path = settings.url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  WebViewPage page{base + path, origin(), bridge_main_script(origin(), settings.label), bridge_relay_script(origin())};
  auto view = backend_->create_window(settings, page, context_.default_window_icon);
  // Ties the view to its label, which on_page_message later looks up to fill in the caller's
  // window.
  if (view) messenger_->add_view(*view, settings.label);
  return view;
}

int App::run(RunEventHook on_run_event) {
  run_event_ = std::move(on_run_event);
  running_ = true;
  trace("event-loop");
  const int code = backend_->run();
  // Cleared once the loop has ended, so that a window destroyed afterwards does not ask for
  // another exit.
  running_ = false;
  messenger_->close();
  return code;
}

void App::on_ready() {
  trace("ready");
  Status setup = ok();
  for (const auto& w : context_.config.windows) {
    if (!w.create) continue;
    if (auto view = create_window(w); !view) {
      setup = fail(view.error());
      break;
    }
  }
  // Runs only when every window marked for creation exists, so the setup hook can rely on them.
  // Without a hook, setup counts as successful.
  if (setup && setup_) setup = setup_(*this);
  if (!setup) {
    std::cerr << "Failed to setup app: " << setup.error().display() << "\n";
    // Quits directly instead of through request_exit, so the run-event hook can neither refuse
    // this exit nor receive Ready.
    backend_->quit(1);
    return;
  }
  RunEvent ready{RunEventKind::Ready, std::nullopt, false};
  if (run_event_) run_event_(*this, ready);
}

bool App::on_close_requested(const std::string& label) {
  WindowEvent event{WindowEventKind::CloseRequested, false};
  if (window_event_) window_event_(*this, label, event);
  // The hook answers by changing the event it was given; without a hook the answer is true.
  return !event.prevent_close;
}

void App::on_window_destroyed(const std::string& label, WebViewId view) {
  // Removed before the hook runs, so that the hook and the check for remaining views both see the
  // window as gone.
  messenger_->remove_view(view);
  WindowEvent event{WindowEventKind::Destroyed, false};
  if (window_event_) window_event_(*this, label, event);
  // The shell's own exit request once its last window has gone.
  if (running_ && messenger_->all_views().empty()) request_exit(std::nullopt);
}

void App::on_menu_event(const std::string& id) {
  if (menu_event_) menu_event_(*this, id);
}

void App::request_exit(std::optional<int> code) {
  RunEvent event{RunEventKind::ExitRequested, code, false};
  if (run_event_) run_event_(*this, event);
  // The hook hears of every request, but its refusal counts only when there is no code. An
  // explicit code, even 0, always leads to quit.
  if (event.prevent_exit && !code) return;
  backend_->quit(code.value_or(0));
}

void App::request_restart() {
  // Set before the request so that the run-event hook can already tell a restart from a plain
  // exit.
  restart_ = true;
  request_exit(0);
}

void App::on_terminate() { request_exit(0); }

Status App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!messenger_->emit_to(label, event, payload)) {
    return fail(AppError::other("no window labelled " + std::string(label)));
  }
  return ok();
}

void App::emit_all(std::string_view event, const Json& payload) { messenger_->emit_all(event, payload); }

void App::report_links(const std::vector<std::string>& args) {
  if (!deep_links_) return;
  const auto links = scheme_links(args, schemes_);
  if (links.empty()) return;
  // Replaces the earlier links, so get_current answers with the latest set only.
  current_links_ = links;
  emit_all(kNewLinkEvent, links);
}

void App::on_page_message(WebViewId view, std::string_view page_uri, std::string_view text) {
  // Commands are taken only from the app's own pages.
  if (!is_app_page(page_uri, origin())) return;
  auto call = parse_page_call(text);
  if (!call) {
    std::cerr << "bridge: dropped a malformed message\n";
    return;
  }
  CommandRequest request;
  request.app = this;
  request.name = std::move(call->cmd);
  request.args = std::move(call->args);
  // The sink is bound to this view and call id, which routes the answer to the page call that
  // asked. The name is read here, so it must be set first.
  request.reply = ReplyHandle(request.name, messenger_->reply_sink(view, call->id));
  // The weak pointer keeps a stored request from prolonging the messenger's life; once that is
  // gone, no channel opens. Only an object with the single member "__channel__" holding an
  // integer, such as {"__channel__": 7}, is accepted.
  request.open_channel = [weak = std::weak_ptr<Messenger>(messenger_), view](const Json& value) -> std::optional<ChannelPtr> {
    const auto m = weak.lock();
    if (!m || !value.is_object() || value.size() != 1) return std::nullopt;
    const auto it = value.find("__channel__");
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    return m->channel(view, *it);
  };
  // The label comes from the messenger's record of the view, not from the message text.
  request.window_label = messenger_->label_of(view);
  dispatch(std::move(request));
}

// A false result from either handler means the command was not recognized and has had no reply, so
// the not-found answer is sent here. A handler that answers true has taken over the reply.
void App::dispatch(CommandRequest request) {
  if (request.name.starts_with("plugin:")) {
    if (!dispatch_facility(request)) request.reply.fail(command_not_found(request.name));
    return;
  }
  if (!invoke_ || !invoke_(request)) request.reply.fail(command_not_found(request.name));
}

bool App::dispatch_facility(CommandRequest& r) {
  const std::string& name = r.name;
  const auto& args = r.args;
  // Tested before the name, so a window with any other label gets this refusal even for a command
  // that does not exist. "call-7" passes, "main-2" does not.
  if (!label_matches_capability(r.window_label)) {
    r.reply.fail("Command " + name + " not allowed by ACL");
    return true;
  }
  if (name == "plugin:event|emit") {
    const auto event = args.find("event");
    if (event == args.end() || !event->is_string()) {
      r.reply.fail("invalid args `event` for command `emit`: missing or not a string");
      return true;
    }
    emit_all(event->get<std::string>(), args.value("payload", Json()));
    r.reply.ok(nullptr);
    return true;
  }
  // When the facility was not registered, the name falls through to the final false and is
  // answered as not found. The process and autostart commands work the same way.
  if (name == "plugin:deep-link|get_current" && deep_links_) {
    r.reply.ok(current_links_ ? Json(*current_links_) : Json());
    return true;
  }
  // The comma expression sends the reply and then yields true.
  if (name == "plugin:app|name") return r.reply.ok(context_.config.product_name), true;
  if (name == "plugin:app|version") return r.reply.ok(context_.config.version), true;
  if (name == "plugin:app|identifier") return r.reply.ok(context_.config.identifier), true;
  if (process_control_ && name == "plugin:process|exit") {
    const auto code = args.find("code");
    // A missing or non-integer code counts as 0. As request_exit always gets a number here, the
    // run-event hook cannot refuse.
    const int c = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
    // Replied before the exit starts, since quit ends the loop that serves the page.
    r.reply.ok(nullptr);
    request_exit(c);
    return true;
  }
  if (process_control_ && name == "plugin:process|restart") {
    r.reply.ok(nullptr);
    request_restart();
    return true;
  }
  if (autostart_ && name.starts_with("plugin:autostart|")) {
    const DesktopEntry entry{context_.config.identifier, context_.config.product_name, executable_path()};
    const auto op = std::string_view(name).substr(std::string_view("plugin:autostart|").size());
    if (op == "is_enabled") return r.reply.ok(autostart_enabled(entry.identifier)), true;
    // An unknown operation is left unanswered here, so dispatch reports it as not found.
    if (op != "enable" && op != "disable") return false;
    auto st = set_autostart(entry, op == "enable");
    if (st) r.reply.ok(nullptr);
    else r.reply.fail(st.error());
    return true;
  }
  if (name == "plugin:opener|open_url") {
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string()) {
      r.reply.fail("invalid args `url` for command `open_url`: missing or not a string");
      return true;
    }
    const std::string u = url->get<std::string>();
    if (!u.starts_with("https://") && !u.starts_with("http://")) {
      r.reply.fail("Not allowed to open url " + u);
      return true;
    }
    open_url(u);
    // Says only that the link was handed on; a failure of xdg-open shows up later on standard
    // error.
    r.reply.ok(nullptr);
    return true;
  }
  return false;
}

void App::open_url(const std::string& url) {
  // Copies the url because the task can outlive the caller's string, and keeps a wait of up to 30
  // seconds off the calling thread.
  runtime_->blocking_pool().submit([url] {
    process::ProcessDescription xdg_open;
    xdg_open.program = "xdg-open";
    xdg_open.args = {url};
    auto r = process::run_with_timeout(std::move(xdg_open), std::chrono::seconds(30), "xdg-open",
                                       process::Wording::Program);
    if (!r) std::cerr << "opener: failed to open a link: " << r.error().display() << "\n";
  });
}

void App::on_external_link(const std::string& url) {
  if (!open_clicked_links_) return;
  // Wider than the open_url command: clicked mail and telephone links pass as well. Other schemes
  // are dropped silently.
  if (url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:") ||
      url.starts_with("tel:")) {
    open_url(url);
  }
}

void App::on_asset_request(std::string_view path, AssetCallback done) {
  const config::AssetEntry* entry =
      context_.assets != nullptr ? config::resolve_request(*context_.assets, path) : nullptr;
  if (entry == nullptr) {
    done(std::nullopt);
    return;
  }
  auto respond = [entry](AssetCallback& cb) {
    auto bytes = config::decompress(*entry);
    if (!bytes) {
      cb(std::nullopt);
      return;
    }
    cb(AssetResponse{std::move(*bytes), std::string(config::content_type_for(entry->key))});
  };
  // An entry of 262143 bytes is answered at once on the calling thread; from 262144 bytes on it
  // goes to the pool.
  if (entry->size < kLargeAsset) {
    respond(done);
    return;
  }
  // Large entries are decompressed off the main loop, then answered on it.
  auto shared = std::make_shared<AssetCallback>(std::move(done));
  // The callback is shared, not moved into the task, so that it is still at hand if the pool
  // refuses the work. The entry is captured as a bare pointer and must outlive the posted answer.
  const bool queued = runtime_->blocking_pool().submit([this, entry, shared] {
    auto bytes = config::decompress(*entry);
    backend_->post([entry, shared, bytes = std::move(bytes)]() mutable {
      if (!bytes) (*shared)(std::nullopt);
      else (*shared)(AssetResponse{std::move(*bytes), std::string(config::content_type_for(entry->key))});
    });
  });
  // Without this the request would never be answered; the unpacking then happens on the calling
  // thread.
  if (!queued) respond(*shared);
}

}  // namespace vexlor::shell
