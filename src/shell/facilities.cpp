// The facility commands of the shell and the protected-storage commands; the
// list is in app.hpp.

#include "shell/app.hpp"

#include "shell/desktop_entry.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

namespace vexlor::shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// "plugin:{facility}|{command}" split in two; nothing for another form.
std::optional<std::pair<std::string_view, std::string_view>> split_command(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  name.remove_prefix(kPluginPrefix.size());
  // The first bar splits, so `plugin:window|show` gives `window` and `show`. Both parts are views
  // into `name` and stay valid only as long as the text behind it.
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return std::pair(name.substr(0, bar), name.substr(bar + 1));
}

// Shortens a command for error texts: `plugin:window|show` becomes `show`, and a name without a
// bar stays whole.
std::string short_name(std::string_view command) {
  const auto bar = command.rfind('|');
  return std::string(bar == std::string_view::npos ? command : command.substr(bar + 1));
}

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + short_name(command) + "`: " + std::string(why);
}

// A string argument; on failure the request has been answered.
std::optional<std::string> string_arg(const CommandRequest& r, const Json& args, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    // The failure is sent here, so a caller that gets nothing must return true without replying
    // again.
    r.reply.fail(invalid_arg(r.name, key, "missing or not a string"));
    return std::nullopt;
  }
  return it->get<std::string>();
}

// An optional string argument: `fallback` when absent or not a string.
std::string string_or(const Json& args, std::string_view key, std::string fallback) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// The window a window command acts on: `label`, or the calling window.
std::string target_label(const CommandRequest& r) { return string_or(r.args, "label", r.window_label); }

// Compares against ASCII ranges directly, so the result does not depend on the locale and a label
// with accented letters is refused. An empty label is refused too.
bool valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A page of the app's own assets ("index.html#/call/…"): no scheme, no host.
bool is_app_relative(std::string_view url) {
  // A leading double slash would name a host while keeping the current scheme.
  if (url.starts_with("//")) return false;
  const auto colon = url.find(':');
  return colon == std::string_view::npos || url.find_first_of("/?#") < colon;
}

// Success carries no value, so the page receives null.
void reply_status(const ReplyHandle& reply, const Status& st) {
  if (st) reply.ok(nullptr);
  else reply.fail(st.error());
}

// A command's blocking work, its reply and what follows a successful reply.
struct BlockingWork {
  // The handle is a copy sharing its state with the request's own, so the reply stays open after
  // the request object is gone.
  ReplyHandle reply;
  std::move_only_function<Result<Json>()> job;
  std::function<void()> then;
};

// g++ 12 destroys temporaries of a co_await expression twice: the job
// crosses as a raw pointer (trivially destructible) to work that the
// coroutine's own parameter keeps alive.
asio::awaitable<void> run_and_reply(Runtime& runtime, std::shared_ptr<BlockingWork> work) {
  BlockingWork* w = work.get();
  // There are two layers of failure: the outer result tells whether the job could be run at all,
  // the inner one is what the job itself answered.
  auto outcome = co_await runtime.spawn_blocking([w] { return w->job(); });
  if (!outcome) {
    w->reply.fail(outcome.error().text());
  } else {
    // Read before the result is moved into the reply. `then` runs after sending, so a follow-up
    // such as a restart cannot overtake the answer, and it is skipped when the job failed.
    const bool succeeded = outcome->has_value();
    w->reply.send(std::move(*outcome));
    if (succeeded && w->then) w->then();
  }
}

}  // namespace

// The updater and what the front end has been offered of it. The update a
// check found and a downloaded package wait here for the install.
struct App::UpdaterState {
  UpdaterState(Result<updater::Updater> u, std::shared_ptr<std::atomic<bool>> restart)
      : updater(std::move(u)), restart_requested(std::move(restart)) {}
  Result<updater::Updater> updater;
  // Set by the updater's restart hook once a new executable is in place.
  std::shared_ptr<std::atomic<bool>> restart_requested;
  // Guards the rid counters, the offer and the staged package, which both the main thread and pool
  // jobs touch. It is not held during checks, downloads or installs, so the main thread never
  // waits on those.
  std::mutex mutex;
  // Numbering starts at 1, so the initial `offered_rid` of 0 is never the id of a real offer.
  std::uint64_t next_rid = 1;
  std::uint64_t offered_rid = 0;
  std::optional<updater::Update> offered;
  // Filled by a download, emptied by a new offer or by the install that takes it.
  std::optional<updater::StagedPackage> staged;
};

// Returns at once; the coroutine answers later. The job runs off the main thread and may outlive
// the request, so it should capture copies and not references to the request or its arguments.
void App::reply_from_pool(const ReplyHandle& reply, std::move_only_function<Result<Json>()> job,
                          std::function<void()> then) {
  runtime_->spawn(run_and_reply(*runtime_, std::make_shared<BlockingWork>(reply, std::move(job), std::move(then))));
}

// True means the request has been answered or will be from the pool; false means that no branch
// took it and no reply was sent. A facility that is not switched on gives false as well, which
// makes it look like an unknown command.
bool App::dispatch_facility(CommandRequest& r, const config::UrlScope* scope) {
  const auto parts = split_command(r.name);
  if (!parts) return false;
  // These views point into `r.name`, so work that runs later must not keep them.
  const auto [facility, op] = *parts;
  const Json& args = r.args;

  if (facility == "window") return window_command(r, op);
  if (facility == "webview") return op == "create_webview_window" && create_webview_window(r);
  if (facility == "event") return event_command(r, op);
  if (facility == "notification") return notifications_ && notification_command(r, op);
  if (facility == "updater") return updater_registered_ && updater_command(r, op);

  if (facility == "app") {
    // The comma expression sends the reply and then returns true whatever `ok` answered, because
    // the command was recognized either way.
    if (op == "name") return r.reply.ok(context_.config.product_name), true;
    if (op == "version" || op == "shell_version") return r.reply.ok(context_.config.version), true;
    if (op == "identifier") return r.reply.ok(context_.config.identifier), true;
    if (op == "supports_multiple_windows") return r.reply.ok(true), true;
    return false;
  }
  if (facility == "deep-link" && deep_links_ && op == "get_current") {
    // Null means that no links have been recorded, which the page can tell apart from a list.
    r.reply.ok(current_links_ ? Json(*current_links_) : Json());
    return true;
  }
  if (facility == "opener" && op == "open_url") {
    const auto url = string_arg(r, args, "url");
    if (!url) return true;
    // Without a scope every address is refused, so opening links has to be granted explicitly.
    if (scope == nullptr || !url_in_scope(*scope, *url)) {
      r.reply.fail("Not allowed to open url " + *url);
      return true;
    }
    open_url(*url);
    r.reply.ok(nullptr);
    return true;
  }
  if (facility == "process" && process_control_) {
    if (op == "exit") {
      const auto code = args.find("code");
      // A missing or non-integer code falls back to 0, the success code.
      const int c = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
      // Answered before the exit is requested, so the reply is handed over before the shutdown
      // begins. The restart below keeps the same order.
      r.reply.ok(nullptr);
      request_exit(c);
      return true;
    }
    if (op == "restart") {
      r.reply.ok(nullptr);
      request_restart();
      return true;
    }
    return false;
  }
  if (facility == "autostart" && autostart_) {
    const DesktopEntry entry{context_.config.identifier, context_.config.product_name, current_executable()};
    if (op == "is_enabled") return r.reply.ok(autostart_enabled(entry.identifier)), true;
    if (op != "enable" && op != "disable") return false;
    // Only enabling writes the path into an entry. Disabling and querying need just the
    // identifier, so they still work when the path is unknown.
    if (op == "enable" && !entry.executable.is_absolute()) {
      r.reply.fail("cannot find the path of the running program");
      return true;
    }
    reply_status(r.reply, set_autostart(entry, op == "enable"));
    return true;
  }
  return false;
}

bool App::window_command(CommandRequest& r, std::string_view op) {
  // Handled before the label is worked out, since this command concerns no single window.
  if (op == "get_all_windows") return r.reply.ok(backend_->window_labels()), true;
  const std::string label = target_label(r);
  if (op == "show") return reply_status(r.reply, show_window(label)), true;
  if (op == "hide") return reply_status(r.reply, hide_window(label)), true;
  if (op == "set_focus") return reply_status(r.reply, focus_window(label)), true;
  if (op == "destroy") {
    // The reply goes out first: the caller may be the window that goes.
    if (!has_window(label)) return reply_status(r.reply, backend_->destroy_window(label)), true;
    r.reply.ok(nullptr);
    // The label is captured by value because the task runs after this call has returned. The
    // result is dropped: the page already has its answer, and the window may have gone in the
    // meantime.
    backend_->post([this, label] { static_cast<void>(backend_->destroy_window(label)); });
    return true;
  }
  if (op == "is_focused") {
    auto focused = backend_->is_focused(label);
    if (focused) r.reply.ok(*focused);
    else r.reply.fail(focused.error());
    return true;
  }
  if (op == "set_badge_count") {
    if (!has_window(label)) return r.reply.fail("window not found: " + label), true;
    const auto value = r.args.find("value");
    // Null or a missing value clears the badge, and so does a count of 0 or below, so the map
    // holds positive counts only. A number with a fraction, such as 2.5, is rejected and leaves
    // the old count alone.
    if (value == r.args.end() || value->is_null()) {
      badge_counts_.erase(label);
    } else if (value->is_number_integer()) {
      const auto count = value->get<std::int64_t>();
      if (count > 0) badge_counts_[label] = count;
      else badge_counts_.erase(label);
    } else {
      return r.reply.fail(invalid_arg(r.name, "value", "not a whole number or null")), true;
    }
    r.reply.ok(nullptr);
    return true;
  }
  return false;
}

// Checks everything that can be checked up front and answers those failures directly. Whether the
// window really opens is known only later and is told by one of two events that carry the label.
bool App::create_webview_window(CommandRequest& r) {
  const auto options = r.args.find("options");
  if (options == r.args.end() || !options->is_object()) {
    r.reply.fail(invalid_arg(r.name, "options", "missing or not an object"));
    return true;
  }
  // Looks inside `options`, not in the top-level arguments, though the error text still names the
  // command of the request.
  const auto label = string_arg(r, *options, "label");
  if (!label) return true;
  if (!valid_window_label(*label)) {
    r.reply.fail("invalid window label " + *label + ": only letters, digits, \"-\", \"/\", \":\" and \"_\"");
    return true;
  }
  config::WindowSettings settings;
  settings.label = *label;
  settings.url = string_or(*options, "url", "index.html");
  settings.title = string_or(*options, "title", "");
  // Sizes in logical pixels, kept within what the window system takes.
  const auto size = [&](const char* key, std::optional<int>& out) {
    const auto it = options->find(key);
    // Clamped while still a double, since converting a double outside the range of int is
    // undefined. So 20000 becomes 16384, 0.2 becomes 1 and 800.7 becomes 800. Anything that is not
    // a number leaves `out` untouched.
    if (it != options->end() && it->is_number()) out = static_cast<int>(std::clamp(it->get<double>(), 1.0, 16384.0));
  };
  // Width and height go through optionals so that an absent value keeps the default in `settings`;
  // the minimum sizes are optional there already and are written directly.
  std::optional<int> width, height;
  size("width", width);
  size("height", height);
  size("minWidth", settings.min_width);
  size("minHeight", settings.min_height);
  settings.width = width.value_or(settings.width);
  settings.height = height.value_or(settings.height);
  if (!is_app_relative(settings.url)) {
    r.reply.fail("a window can only show a page of the app, not " + settings.url);
    return true;
  }
  r.reply.ok(nullptr);
  // Created after the reply, so the caller's listeners are in place and
  // the outcome arrives as an event.
  backend_->post([this, settings = std::move(settings)] {
    // Sent to all windows, not just the caller, so listeners have to compare the label to find
    // their own window.
    if (auto view = create_window(settings); view) {
      emit_all(kWindowCreatedEvent, Json{{"label", settings.label}});
    } else {
      emit_all(kWindowCreationFailedEvent, Json{{"label", settings.label}, {"error", view.error().display()}});
    }
  });
  return true;
}

bool App::event_command(CommandRequest& r, std::string_view op) {
  const Json& args = r.args;
  if (op == "emit" || op == "emit_to") {
    const auto event = string_arg(r, args, "event");
    if (!event) return true;
    // An absent payload is delivered as null.
    const Json payload = args.value("payload", Json());
    if (op == "emit") {
      emit_all(*event, payload);
    } else {
      // The target is a label, or an object naming one.
      const auto target = args.find("target");
      std::string label;
      if (target != args.end() && target->is_string()) label = target->get<std::string>();
      if (target != args.end() && target->is_object()) label = string_or(*target, "label", "");
      // A missing target, one of another type and an object without a label string all end up as
      // an empty label and share this error.
      if (label.empty()) return r.reply.fail(invalid_arg(r.name, "target", "missing or not a window label")), true;
      static_cast<void>(emit_to(label, *event, payload));  // no such window: nobody listens
    }
    r.reply.ok(nullptr);
    return true;
  }
  if (op == "listen") {
    const auto event = string_arg(r, args, "event");
    if (!event) return true;
    // `open_channel` may be unset, and calling an empty `std::function` throws, so it is tested
    // first. An unset opener and a value that is no channel give the same failure.
    auto handler = r.open_channel ? r.open_channel(args.value("handler", Json())) : std::nullopt;
    if (!handler) return r.reply.fail(invalid_arg(r.name, "handler", "not a channel")), true;
    // The reply is the listener's id, which the page must keep to pass as `eventId` to `unlisten`.
    r.reply.ok(messenger_->listen(r.view, *event, std::move(*handler)));
    return true;
  }
  if (op == "unlisten") {
    const auto id = args.find("eventId");
    // Parsed JSON stores non-negative whole numbers as unsigned, so this turns away negative and
    // fractional ids before the conversion.
    if (id == args.end() || !id->is_number_unsigned()) {
      return r.reply.fail(invalid_arg(r.name, "eventId", "missing or not a listener id")), true;
    }
    static_cast<void>(messenger_->unlisten(r.view, id->get<std::uint64_t>()));  // an unknown id is no error
    r.reply.ok(nullptr);
    return true;
  }
  return false;
}

bool App::notification_command(CommandRequest& r, std::string_view op) {
  const char* state = notifications_ready_ ? "granted" : "denied";
  if (op == "is_permission_granted") return r.reply.ok(notifications_ready_), true;
  // Asking changes nothing: the app's pages are allowed whenever the
  // desktop has a notification service.
  if (op == "permission_state" || op == "request_permission") return r.reply.ok(state), true;
  if (op != "notify" && op != "show") return false;
  const auto options_it = r.args.find("options");
  // Accepts the fields either nested under `options` or directly in the arguments. This is a
  // reference into the request, which is why the title and body are copied for the pool job.
  const Json& options = options_it != r.args.end() && options_it->is_object() ? *options_it : r.args;
  const auto title = string_arg(r, options, "title");
  if (!title) return true;
  const std::string body = string_or(options, "body", "");
  // Tested after the title, so a malformed request is reported as such even where notifications
  // are unavailable.
  if (!notifications_ready_) return r.reply.fail("desktop notifications are not available"), true;
  // Showing the notification may wait on the session bus, so it runs in the pool to keep the main
  // loop responsive. The reply comes only after `notify` has answered.
  reply_from_pool(r.reply, [backend = backend_, title = *title, body]() -> Result<Json> {
    if (auto st = backend->notify(title, body); !st) return fail(st.error());
    return Json();
  });
  return true;
}

// --- updater -----------------------------------------------------------------

void App::create_updater() {
  updater::UpdaterSettings settings;
  // Each lookup has a default, so a configuration without an updater section still yields
  // settings, with no endpoints and an empty key.
  const Json plugin = context_.config.plugins.value("updater", Json::object());
  for (const auto& e : plugin.value("endpoints", Json::array())) {
    if (e.is_string()) settings.endpoints.push_back(e.get<std::string>());
  }
  settings.pubkey = plugin.value("pubkey", std::string());
  settings.current_version = context_.config.version;
  settings.executable = current_executable();
  // Runs after the settings are filled from the configuration, so it can override any of them
  // before the updater is created.
  if (updater_settings_) updater_settings_(settings);
  // The restart hook only records the request: the restart itself waits
  // until the command has replied (see updater_command).
  auto restart = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared because the hook and `UpdaterState` both need it, and the hook is handed
  // over before that state exists.
  auto made = updater::Updater::create(std::move(settings), [restart](const std::filesystem::path&) {
    restart->store(true);
    return ok();
  });
  if (!made) std::cerr << "updater: " << made.error().display() << "\n";
  // The state is created even when the updater could not be. The error is kept in it, and each
  // update command then answers with that error.
  updater_ = std::make_shared<UpdaterState>(std::move(made), std::move(restart));
}

bool App::updater_command(CommandRequest& r, std::string_view op) {
  if (op != "check" && op != "download" && op != "install" && op != "download_and_install") return false;
  // The jobs capture this shared pointer, so the state lives until the last of them ends.
  // `create_updater` must have run before, as the pointer is used without a test.
  auto state = updater_;
  if (!state->updater) return r.reply.fail(state->updater.error()), true;

  if (op == "check") {
    reply_from_pool(r.reply, [state]() -> Result<Json> {
      // The check runs before the lock is taken; only storing the result needs it.
      auto found = state->updater->check();
      if (!found) return fail(found.error());
      std::lock_guard lock(state->mutex);
      // Finding nothing answers null and leaves an earlier offer and its package as they were.
      if (!*found) return Json();
      state->offered = std::move(**found);
      // A new offer makes older ids stale: after two successful checks with ids 1 and 2, a
      // download that names rid 1 is refused.
      state->offered_rid = state->next_rid++;
      // A package staged for the previous offer must be downloaded again, even if the version is
      // the same.
      state->staged.reset();
      Json answer = {{"rid", state->offered_rid}};
      answer.update(updater::update_json(*state->offered));
      return answer;
    });
    return true;
  }

  // The update named by `rid` (the last one a check found when absent).
  std::optional<updater::Update> update;
  {
    std::lock_guard lock(state->mutex);
    const auto rid = r.args.find("rid");
    const bool matches = rid == r.args.end() || rid->is_null() ||
                         (rid->is_number_unsigned() && rid->get<std::uint64_t>() == state->offered_rid);
    // Copied under the lock, so a check that finishes while the job runs cannot change which
    // update it works on.
    if (state->offered && matches) update = state->offered;
  }
  if (!update) return r.reply.fail("no update offered: check for updates first"), true;

  ChannelPtr events;
  // Progress is reported by the download alone, so a plain install ignores `onEvent`. When it is
  // absent or null, `events` stays empty and the download gets an empty pointer.
  if (op != "install") {
    const auto it = r.args.find("onEvent");
    if (it != r.args.end() && !it->is_null()) {
      auto channel = r.open_channel ? r.open_channel(*it) : std::nullopt;
      if (!channel) return r.reply.fail(invalid_arg(r.name, "onEvent", "not a channel")), true;
      events = std::move(*channel);
    }
  }
  // The job keeps these two flags in place of `op`, which points into the request.
  // `download_and_install` sets both, so the job performs the two steps in turn.
  const bool download = op != "install";
  const bool install = op != "download";
  auto job = [state, update = std::move(*update), events = std::move(events), download,
              install]() -> Result<Json> {
    if (download) {
      auto package = state->updater->download(update, events);
      if (!package) return fail(package.error());
      std::lock_guard lock(state->mutex);
      state->staged = std::move(*package);
    }
    if (!install) return Json();
    std::optional<updater::StagedPackage> package;
    {
      std::lock_guard lock(state->mutex);
      // The versions must match, so a package of another version is not installed and stays
      // staged. The swap takes the package out under the lock, so two installs cannot use the same
      // one; after a failed install it has to be downloaded again.
      if (state->staged && state->staged->version() == update.version) package.swap(state->staged);
    }
    if (!package) return fail(AppError::message("no downloaded update to install: download it first"));
    if (auto st = state->updater->install(std::move(*package)); !st) return fail(st.error());
    return Json();
  };
  // A new executable is in place: start it once the page has its answer.
  auto restart = [this, state] {
    // The exchange clears the flag as it reads it, so one request leads to one restart. After a
    // download alone the flag is normally unset and nothing happens. The restart is posted because
    // it belongs on the main thread.
    if (state->restart_requested->exchange(false)) backend_->post([this] { request_restart(); });
  };
  reply_from_pool(r.reply, std::move(job), std::move(restart));
  return true;
}

// --- protected storage ---------------------------------------------------------

bool App::dispatch_secret_store(CommandRequest& r) {
  // These names carry no `plugin:` prefix, so they are compared whole. Any other name returns
  // false without a reply.
  if (r.name != "secret_store_set" && r.name != "secret_store_get" && r.name != "secret_store_delete") return false;
  if (!secrets_) return r.reply.fail("protected storage is unavailable"), true;
  const auto key = string_arg(r, r.args, "key");
  if (!key) return true;
  // The jobs hold their own copy of the store handle and do not reach through the application
  // object from the pool.
  auto store = secrets_;
  if (r.name == "secret_store_get") {
    reply_from_pool(r.reply, [store, key = *key]() -> Result<Json> {
      auto value = store->read(key);
      if (!value) return fail(value.error());
      // A key that is not stored answers null, which the page can tell apart from an empty stored
      // text and from a failed read.
      return *value ? Json(**value) : Json();
    });
  } else if (r.name == "secret_store_set") {
    // Checked before any work is queued, so a missing value leaves the stored one unchanged.
    const auto value = string_arg(r, r.args, "value");
    if (!value) return true;
    reply_from_pool(r.reply, [store, key = *key, value = *value]() -> Result<Json> {
      if (auto st = store->store(key, value); !st) return fail(st.error());
      return Json();
    });
  } else {
    reply_from_pool(r.reply, [store, key = *key]() -> Result<Json> {
      if (auto st = store->remove(key); !st) return fail(st.error());
      return Json();
    });
  }
  return true;
}

}  // namespace vexlor::shell
