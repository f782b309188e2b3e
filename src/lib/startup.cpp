#include "lib/startup.hpp"

#include "core/app_paths.hpp"
#include "lib/managed_states.hpp"
#include "lib/tray.hpp"
#include "local_mcp/endpoint.hpp"
#include "local_mcp/state.hpp"
#include "secrets/secret_store.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/launcher.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace vexlor::lib {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

struct ConfigJob {
  const config::AssetTable* assets;
  std::optional<Result<config::AppContext>> result;
};

void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    static const config::AssetTable empty;
    job->result = config::build_app_context(job->assets != nullptr ? *job->assets : empty);
  } catch (const std::exception& e) {
    job->result = fail(AppError::other(e.what()));
  } catch (...) {
    job->result = fail(AppError::other("unknown failure"));
  }
  return nullptr;
}

// Builds the configuration on a thread of its own with an 8 MiB stack and
// waits for it. Nothing when the thread cannot be created.
std::optional<Result<config::AppContext>> build_config_on_thread(const config::AssetTable* assets) {
  ConfigJob job{assets, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attr, kConfigStack) == 0 &&
                       pthread_create(&thread, &attr, build_config, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return std::nullopt;
  pthread_setname_np(thread, "vexlor-config");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

namespace {

// Closes the MCP endpoint while its runtime still runs: its tasks let go of
// it as they wind down, and it must not be destroyed later, under the
// runtime's own destruction.
void close_mcp_endpoint(shell::App& app) {
  auto state = app.states().get<local_mcp::LocalMcpState>();
  if (!state || !state->endpoint) return;
  auto endpoint = std::move(state->endpoint);
  local_mcp::stop_endpoint(endpoint);
  for (int i = 0; i < 300 && endpoint.use_count() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (endpoint.use_count() > 1) {
    // A task that did not end still holds it: keep it alive for good.
    static std::vector<std::shared_ptr<local_mcp::Endpoint>> kept;
    kept.push_back(std::move(endpoint));
  }
}

}  // namespace

void remove_inherited_api_key() {
  if (::unsetenv("ANTHROPIC_API_KEY") != 0) {
    std::cerr << "failed to remove ANTHROPIC_API_KEY: " << std::strerror(errno) << "\n";
    std::_Exit(1);
  }
}

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::cerr << "failed to read the open-file limit: " << std::strerror(errno) << "\n";
    return;
  }
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::cerr << "failed to raise the open-file limit: " << std::strerror(errno) << "\n";
  }
}

RunOutcome run_app(RunOptions options) {
  // 1. No child started later may inherit the key; this runs before any thread exists.
  remove_inherited_api_key();
  raise_open_file_limit();

  // 2. The application builder. The backend is declared first so that it
  // outlives the application's runtime threads.
  std::shared_ptr<shell::Backend> backend;
  shell::App app(options.worker_threads, options.trace);

  // 3. Facilities, in this order.
  shell::SecondLaunch self{current_dir(),
                           options.args.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>(options.args.begin() + 1, options.args.end())};
  auto primary = app.register_single_instance(kAppIdentifier, handle_second_instance, self);
  if (!primary) {
    std::cerr << "single instance: " << primary.error().display() << "\n";
    return {1};
  }
  if (!*primary) return {0};  // the running instance took this launch
  app.register_deep_links();
  app.register_opener(true);
  app.register_notifications();
  app.register_updater(std::move(options.adjust_updater));
  app.register_process_control();
  app.register_autostart();

  // The protected credential storage beside the command table.
  app.set_secret_store(secrets::make_secret_store());

  // 4. Managed states.
  for (const auto& slot : managed_state_slots()) {
    app.trace("state:" + std::string(slot.name));
    if (slot.place != nullptr) slot.place(app.states());
  }

  // 5. Hooks.
  app.set_setup_hook(setup_app);
  app.set_window_event_hook(handle_window_event);
  app.set_invoke_handler(options.handle_invoke);

  // 6. The configuration, on its own thread.
  app.trace("config");
  auto context = build_config_on_thread(options.assets);
  if (!context) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return {1};
  }
  if (!*context) {
    std::cerr << "failed to create the generated configuration: " << context->error().display() << "\n";
    return {101};
  }

  // 7. The application.
  auto made = options.make_backend();
  if (!made) {
    std::cerr << "failed to build the application: " << made.error().display() << "\n";
    return {1};
  }
  backend = std::move(*made);
  app.build(std::move(**context), *backend);

  // 8. The event loop.
  const int code = app.run(handle_run_event);
  close_mcp_endpoint(app);
  if (app.restart_requested()) app.release_single_instance();
  return {code, app.restart_requested()};
}

void run(RunOptions options) {
  std::vector<std::string> args = options.args;
  // The path, not /proc/self/exe: after an update that link still names the
  // replaced file, while the path now holds the new executable.
  const std::string executable = shell::current_executable().string();
  const RunOutcome outcome = run_app(std::move(options));
  if (outcome.restart) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(executable.empty() ? "/proc/self/exe" : executable.c_str(), argv.data());
    std::cerr << "failed to restart: " << std::strerror(errno) << "\n";
    std::exit(1);
  }
  std::exit(outcome.code);
}

Status setup_app(shell::App& app) {
  if (auto st = build_tray_icon(app); !st) return st;
  if (auto st = start_local_mcp_server(app); !st) {
    std::cerr << "failed to start the local MCP server: " << st.error().display() << "\n";
  }
  return ok();
}

Status start_local_mcp_server(shell::App& app) {
  app.trace("local-mcp");
  auto state = app.states().get<local_mcp::LocalMcpState>();
  if (!state) return fail(AppError::other("local mcp state is not managed"));
  auto emit = [&app](std::string_view event, const auto& payload) -> Status {
    app.emit_all(event, payload);
    return ok();
  };
  auto reveal = [](const std::string& folder) { return shell::open_with_default_app(folder); };
  local_mcp::LocalMcpState* state_ref = state.get();
  auto endpoint = local_mcp::start_local_mcp_server(app.runtime(), std::move(state), app_data_dir(), std::move(emit),
                                                    std::move(reveal));
  if (!endpoint) return fail(endpoint.error());
  // Kept so the endpoint can be closed before the runtime it runs on ends.
  state_ref->endpoint = std::move(*endpoint);
  return ok();
}

void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event) {
  if (label != "main" || event.kind != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close = true;
  if (auto st = app.hide_window("main"); !st) {
    std::cerr << "failed to hide the main window: " << st.error().display() << "\n";
  }
}

void handle_run_event(shell::App& /*app*/, shell::RunEvent& event) {
  // The shell's own exit request (its last window gone) carries no code: the
  // program stays resident in the tray.
  if (event.kind == shell::RunEventKind::ExitRequested && !event.code) event.prevent_exit = true;
}

void handle_second_instance(shell::App& /*app*/, const shell::SecondLaunch& /*launch*/) {
  // The links have gone to the deep-link facility already; nothing is shown.
}

}  // namespace vexlor::lib
