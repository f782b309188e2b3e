/*
 * Builds the table that maps command names to bodies, and the handler that runs requests against
 * it. A body reads its arguments through `ArgReader`, stops at the first argument error, and
 * otherwise calls into the vault, agent, audio or prompt code. Inline and task bodies give a JSON
 * reply, pool bodies a job to be run later. `make_invoke_handler` builds services, context and
 * table once, on the first request that has an application; bodies that need the context keep a
 * raw pointer to it, so it must stay in place as long as the table.
 */
#include "lib/commands/command_table.hpp"

#include "agent_run/run.hpp"
#include "claude/claude_cli.hpp"
#include "claude/launch.hpp"
#include "core/app_paths.hpp"
#include "shell/launcher.hpp"
#include "lib/commands/open_file.hpp"
#include "local_mcp/state.hpp"
#include "vault/vault.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace vexlor::commands {

namespace {

namespace mp = meeting_prompt;
namespace sa = system_audio;
using std::filesystem::path;

// The pool job of a command whose arguments were all read, or the first
// argument error.
template <class F>
Result<Job> job_after(const ArgReader& args, F work) {
  // Testing here keeps the defaults of failed reads out of `work`. The job runs after the body has
  // returned, so `work` must own what it uses: the callers capture by value.
  if (auto read = args.status(); !read) return fail(read.error());
  return make_job(std::move(work));
}

// The reply of an inline or task body whose arguments were all read.
template <class F>
Result<Json> reply_after(const ArgReader& args, F work) {
  // `work` is called before this returns, at most once, so callers may capture their locals by
  // reference and move out of them.
  if (auto read = args.status(); !read) return fail(read.error());
  return to_reply(work());
}

// A managed state the shell supplies, or the failure of a command that needs
// one start-up did not place.
template <class T>
Result<T*> managed(const std::shared_ptr<T>& state, std::string_view name) {
  // Gives, for example, `state AgentRuns is not managed`. On success the pointer is borrowed; the
  // shared pointer in the context keeps the object alive.
  if (state == nullptr) return fail(AppError::other("state " + std::string(name) + " is not managed"));
  return state.get();
}

// The order is tied to `set_tray_labels` below, which takes the fields by index: 0 is `open`, 1
// `meetings`, 2 `quit`.
constexpr std::array<std::string_view, 3> kTrayLabelMembers = {"open", "meetings", "quit"};

// The three helpers differ in the body type they accept, which says how the command is run: an
// `InlineBody` returns its reply, a `TaskBody` an awaitable for one, a `PoolBody` a job.
Command inline_command(std::string name, InlineBody body) { return {std::move(name), std::move(body)}; }
Command task_command(std::string name, TaskBody body) { return {std::move(name), std::move(body)}; }
Command pool_command(std::string name, PoolBody body) { return {std::move(name), std::move(body)}; }

// The arguments of a run start, read in table order: a chat's `prompt` may
// be null and a chat has no `unattended`.
agent_run::StartRequest read_run_start(ArgReader& a, bool chat) {
  agent_run::StartRequest run;
  // The order of these reads decides which error is reported when several arguments are bad. After
  // the first failure the rest stay at defaults, so the request returned is usable only once the
  // caller has checked `status()`.
  run.run_id = a.string("runId");
  run.vault_name = a.string("vaultName");
  run.extra_vault_names = a.strings("extraVaultNames");
  if (chat) {
    // For a chat, `unattended` and `sessionId` are not looked up, so values sent for them are
    // ignored and cannot cause an error.
    run.prompt = a.optional_string("prompt");
  } else {
    // A run needs its prompt: a missing key or a null is an error here, while for a chat both give
    // no prompt.
    run.prompt = a.string("prompt");
    run.unattended = a.boolean("unattended");
    run.session_id = a.optional_string("sessionId");
  }
  run.agent = a.string("agent");
  run.model_id = a.optional_string("modelId");
  run.git_token = a.optional_string("gitToken");
  run.mcp_endpoint = a.string("mcpEndpoint");
  run.mcp_token = a.string("mcpToken");
  // Read last, so the channel resolver is not called once an earlier argument has failed.
  run.on_event = a.channel("onEvent");
  run.interactive = chat;
  return run;
}

}  // namespace

std::vector<Command> command_table(CommandContext& context) {
  CommandContext* ctx = &context;
  // A copy, passed by value into the bodies and on into their jobs, so pool threads do not reach
  // into the context for it.
  const path dir = context.app_data_dir;
  std::vector<Command> table;
  table.reserve(41);

  // Meeting prompt and system audio, on the main thread.
  table.push_back(inline_command("meeting_prompt_state", [ctx](ArgReader&) -> Result<Json> {
    // Here and in the other commands that need a managed state, that state is checked before any
    // argument is read, so its absence is reported even if the arguments are bad too.
    auto state = managed(ctx->meeting_prompt, "MeetingPromptState");
    if (!state) return fail(state.error());
    return reply_value(mp::current_meeting_prompt(**state));
  }));
  table.push_back(inline_command("meeting_prompt_ready", [ctx](ArgReader&) -> Result<Json> {
    return to_reply(mp::show_meeting_prompt(ctx->shell));
  }));
  table.push_back(inline_command("meeting_prompt_dismiss", [ctx](ArgReader&) -> Result<Json> {
    auto state = managed(ctx->meeting_prompt, "MeetingPromptState");
    if (!state) return fail(state.error());
    mp::dismiss_meeting_prompt(**state, ctx->shell);
    return Json(nullptr);
  }));
  table.push_back(inline_command("meeting_prompt_accept", [ctx](ArgReader& a) -> Result<Json> {
    auto state = managed(ctx->meeting_prompt, "MeetingPromptState");
    if (!state) return fail(state.error());
    // Braced initialisers are evaluated left to right, so `workspaceId` is read first and is the
    // one reported when both are missing.
    mp::MeetingTarget target{a.string("workspaceId"), a.string("projectId")};
    return reply_after(a, [&] { return mp::accept_meeting_prompt(**state, ctx->shell, target); });
  }));
  table.push_back(inline_command("set_meeting_prompt_enabled", [ctx](ArgReader& a) -> Result<Json> {
    auto state = managed(ctx->meeting_prompt, "MeetingPromptState");
    if (!state) return fail(state.error());
    const bool enabled = a.boolean("enabled");
    return reply_after(a, [&] {
      mp::set_meeting_prompt_enabled(**state, ctx->shell, enabled);
      return ok();
    });
  }));
  table.push_back(inline_command("system_audio_supported", [](ArgReader&) -> Result<Json> {
    return Json(sa::system_audio_supported());
  }));
  table.push_back(inline_command("start_system_audio", [ctx](ArgReader& a) -> Result<Json> {
    auto state = managed(ctx->system_audio, "SystemAudioState");
    if (!state) return fail(state.error());
    auto on_pcm = a.channel("onPcm");
    return reply_after(a, [&] { return sa::start_system_audio(**state, std::move(on_pcm)); });
  }));
  table.push_back(inline_command("stop_system_audio", [ctx](ArgReader&) -> Result<Json> {
    auto state = managed(ctx->system_audio, "SystemAudioState");
    if (!state) return fail(state.error());
    return to_reply(sa::stop_system_audio(**state));
  }));
  table.push_back(inline_command("set_tray_labels", [ctx](ArgReader& a) -> Result<Json> {
    auto fields = a.string_record("labels", "TrayLabels", kTrayLabelMembers);
    // `fields` is empty after a failed read. The indexing is inside the lambda because
    // `reply_after` calls it only when the read succeeded, and then there is one string per
    // member.
    return reply_after(a, [&] { return ctx->shell.set_tray_labels(lib::TrayLabels{fields[0], fields[1], fields[2]}); });
  }));

  // Steering a live agent run, on the main thread: a post to its queue.
  const auto steering = [&table, ctx](std::string name, auto read_and_post) {
    // The reference to `table` belongs to the outer lambda alone, for use while the table is being
    // built; the stored body copies `ctx` and `read_and_post`. These bodies do not go through
    // `reply_after`, so `read_and_post` has to check `status()` itself before it posts.
    table.push_back(inline_command(std::move(name), [ctx, read_and_post](ArgReader& a) -> Result<Json> {
      auto runs = managed(ctx->agent_runs, "AgentRuns");
      if (!runs) return fail(runs.error());
      return to_reply(read_and_post(**runs, a));
    }));
  };
  steering("stop_agent_run", [](const agent_run::AgentRuns& runs, ArgReader& a) -> Status {
    auto run_id = a.string("runId");
    if (auto read = a.status(); !read) return read;
    return agent_run::stop_agent_run(runs, run_id);
  });
  steering("send_agent_permission", [](const agent_run::AgentRuns& runs, ArgReader& a) -> Status {
    auto run_id = a.string("runId");
    auto request_id = a.string("requestId");
    auto option_id = a.string("optionId");
    // One check after the three reads is enough, since the first error is kept and later reads do
    // nothing.
    if (auto read = a.status(); !read) return read;
    return agent_run::answer_permission(runs, run_id, request_id, std::move(option_id));
  });
  steering("send_agent_chat_message", [](const agent_run::AgentRuns& runs, ArgReader& a) -> Status {
    auto run_id = a.string("runId");
    auto text = a.string("text");
    if (auto read = a.status(); !read) return read;
    return agent_run::send_agent_chat_message(runs, run_id, std::move(text));
  });
  steering("set_agent_chat_config", [](const agent_run::AgentRuns& runs, ArgReader& a) -> Status {
    auto run_id = a.string("runId");
    auto config_id = a.string("configId");
    auto value_id = a.string("valueId");
    if (auto read = a.status(); !read) return read;
    return agent_run::set_agent_chat_config(runs, run_id, std::move(config_id), std::move(value_id));
  });
  steering("interrupt_agent_chat", [](const agent_run::AgentRuns& runs, ArgReader& a) -> Status {
    auto run_id = a.string("runId");
    if (auto read = a.status(); !read) return read;
    return agent_run::interrupt_agent_chat(runs, run_id);
  });

  // Agent starts and the desktop's tools.
  table.push_back(pool_command("register_local_mcp", [ctx](ArgReader& a) -> Result<Job> {
    auto state = managed(ctx->local_mcp, "LocalMcpState");
    if (!state) return fail(state.error());
    // The port and token are read in the task; only the tool's run is a job.
    auto info = local_mcp::local_mcp_info(**state);
    if (!info) return fail(info.error());
    // The job carries the info read above, so it does not go back to the managed state from a pool
    // thread.
    return job_after(a, [info = *info] { return claude::register_local_mcp_blocking(info); });
  }));
  // Starting a run: `start_agent` registers it, sends its first event and
  // hands the run to a task of its own, all awaited in the command's task.
  const auto start = [&table, ctx, dir](std::string name, bool chat) {
    // A coroutine lambda reads its captures from the closure, here the one stored in the command,
    // not from its own frame. An asio awaitable also starts suspended, so the closure and `a`
    // still have to exist when the body runs.
    table.push_back(task_command(std::move(name), [ctx, dir, chat](ArgReader& a) -> asio::awaitable<Result<Json>> {
      auto runs = managed(ctx->agent_runs, "AgentRuns");
      if (!runs) co_return fail(runs.error());
      agent_run::StartRequest run = read_run_start(a, chat);
      if (auto read = a.status(); !read) co_return fail(read.error());
      agent_run::AgentServices services;
      services.runtime = &ctx->runtime;
      services.registry = **runs;
      // Captures `dir` by value because the run can go on after this coroutine has finished.
      services.resolve_vault_dir = [dir](std::string_view vault_name) {
        return vault::resolve_vault_dir(dir, vault_name);
      };
      // Unlike `register_local_mcp`, a start does not fail here without this state:
      // `local_mcp_info` is just not assigned. With it, the shared pointer in the lambda keeps the
      // state alive for as long as the function is held.
      if (auto local_mcp = ctx->local_mcp) {
        services.local_mcp_info = [local_mcp] { return local_mcp::local_mcp_info(*local_mcp); };
      }
      co_return to_reply(co_await agent_run::start_agent(services, std::move(run)));
    }));
  };
  start("start_agent_chat", true);
  start("start_agent_run", false);
  table.push_back(pool_command("detect_js_runtime", [](ArgReader& a) -> Result<Job> {
    return job_after(a, []() -> Result<Json> {
      return Json::parse(agent_run::to_json_js_runtime_status(agent_run::detect_js_runtime_blocking()));
    });
  }));
  table.push_back(pool_command("open_vault_in_claude_code", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto extra = a.strings("extraVaultNames");
    auto prompt = a.optional_string("initialPrompt");
    return job_after(a, [=] {
      // Refers to the job's own copy of `dir`, so `resolve` is good while this job runs and no
      // longer.
      const claude::VaultResolver resolve = [&](const std::string& vault_name) {
        return vault::resolve_vault_dir(dir, vault_name);
      };
      return claude::open_vault_in_claude_code_blocking(resolve, name, extra, prompt);
    });
  }));
  table.push_back(pool_command("register_claude_mcp", [](ArgReader& a) -> Result<Job> {
    auto endpoint = a.string("endpoint");
    auto token = a.string("token");
    return job_after(a, [=] { return claude::register_claude_mcp_blocking(endpoint, token); });
  }));
  table.push_back(pool_command("detect_claude_cli", [](ArgReader& a) -> Result<Job> {
    return job_after(a, []() -> Result<Json> {
      return Json::parse(claude::to_json_claude_cli_status(claude::detect_claude_cli_blocking()));
    });
  }));

  // Vaults and documents: one vault-store job each on the blocking pool.
  table.push_back(pool_command("list_vaults", [dir](ArgReader& a) -> Result<Job> {
    return job_after(a, [dir] { return vault::list_vaults_blocking(dir); });
  }));
  table.push_back(pool_command("clone_vault", [dir](ArgReader& a) -> Result<Job> {
    auto url = a.string("url");
    auto name = a.string("name");
    // A missing or null token is passed on as absent, not as an error.
    auto token = a.optional_string("githubToken");
    return job_after(a, [=] { return vault::clone_vault_blocking(dir, url, name, token); });
  }));
  table.push_back(pool_command("refresh_vault_to_remote", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto branch = a.string("defaultBranch");
    auto token = a.optional_string("githubToken");
    return job_after(a, [=] { return vault::refresh_vault_to_remote_blocking(dir, name, branch, token); });
  }));
  table.push_back(pool_command("sync_vault", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto message = a.string("message");
    return job_after(a, [=] { return vault::sync_vault_blocking(dir, name, message); });
  }));
  table.push_back(pool_command("list_doc_entries", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    return job_after(a, [=] { return vault::list_doc_entries_blocking(dir, name); });
  }));
  // The many commands of the form (vaultName, one path): the job by name.
  const auto path_command = [&table, dir](std::string name, std::string_view path_key, auto job) {
    // `path_key` is both the key looked up and the one named in an argument error. It is kept as a
    // view, so callers must pass text that outlives the table; the string literals below do.
    table.push_back(pool_command(std::move(name), [dir, path_key, job](ArgReader& a) -> Result<Job> {
      auto vault_name = a.string("vaultName");
      auto file = a.string(path_key);
      return job_after(a, [=] { return job(dir, vault_name, file); });
    }));
  };
  path_command("read_doc_source", "path", [](const path& d, const std::string& v, const std::string& p) {
    return vault::read_doc_source_blocking(d, v, p);
  });
  path_command("read_doc_attachment", "path", [](const path& d, const std::string& v, const std::string& p) {
    return vault::read_doc_attachment_blocking(d, v, p);
  });
  table.push_back(pool_command("read_doc_at_ref", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto file = a.string("path");
    auto sha = a.string("commitSha");
    return job_after(a, [=] { return vault::read_doc_at_ref_blocking(dir, name, file, sha); });
  }));
  path_command("doc_history", "path", [](const path& d, const std::string& v, const std::string& p) {
    return vault::doc_history_blocking(d, v, p);
  });
  table.push_back(pool_command("write_document", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto file = a.string("path");
    auto markdown = a.string("markdown");
    return job_after(a, [=] { return vault::write_document_blocking(dir, name, file, markdown); });
  }));
  table.push_back(pool_command("write_file_base64", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto file = a.string("path");
    auto content = a.string("contentBase64");
    return job_after(a, [=] { return vault::write_file_base64_blocking(dir, name, file, content); });
  }));
  table.push_back(pool_command("move_document", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    auto from = a.string("fromPath");
    auto to = a.string("toPath");
    return job_after(a, [=] { return vault::move_document_blocking(dir, name, from, to); });
  }));
  path_command("delete_doc_file", "path", [](const path& d, const std::string& v, const std::string& p) {
    return vault::delete_doc_file_blocking(d, v, p);
  });
  path_command("create_doc_folder", "folderPath", [](const path& d, const std::string& v, const std::string& p) {
    return vault::create_doc_folder_blocking(d, v, p);
  });
  path_command("delete_doc_folder", "folderPath", [](const path& d, const std::string& v, const std::string& p) {
    return vault::delete_doc_folder_blocking(d, v, p);
  });
  path_command("read_document", "path", [](const path& d, const std::string& v, const std::string& p) {
    return vault::read_document_blocking(d, v, p);
  });
  table.push_back(pool_command("list_documents", [dir](ArgReader& a) -> Result<Job> {
    auto name = a.string("vaultName");
    return job_after(a, [=] { return vault::list_documents_blocking(dir, name); });
  }));
  path_command("read_file_base64", "path", [](const path& d, const std::string& v, const std::string& p) {
    return vault::read_file_base64_blocking(d, v, p);
  });

  // Opening files: their few file operations run inside their own task.
  table.push_back(task_command("open_temp_file", [ctx](ArgReader& a) -> asio::awaitable<Result<Json>> {
    auto name = a.string("fileName");
    auto content = a.string("contentBase64");
    // There is no await in this body, so it runs to its end in one go and the reference captures
    // stay valid.
    co_return reply_after(a, [&] { return open_temp_file(*ctx, name, content); });
  }));
  table.push_back(task_command("open_vault_file", [ctx](ArgReader& a) -> asio::awaitable<Result<Json>> {
    auto name = a.string("vaultName");
    auto file = a.string("path");
    co_return reply_after(a, [&] { return open_vault_file(*ctx, name, file); });
  }));
  return table;
}

bool AppServices::window_exists(std::string_view label) { return app_.has_window(std::string(label)); }
Status AppServices::show_window(std::string_view label) { return app_.show_window(std::string(label)); }
Status AppServices::unminimize_window(std::string_view label) { return app_.unminimize_window(std::string(label)); }
Status AppServices::focus_window(std::string_view label) { return app_.focus_window(std::string(label)); }

// Goes to the backend's `destroy_window`, where show and focus use the application's own methods.
Status AppServices::close_window(std::string_view label) { return app_.backend().destroy_window(std::string(label)); }

Status AppServices::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  return app_.emit_to(label, event, payload);
}

Status AppServices::run_on_main_thread(std::function<void()> task) {
  // `ok` means that the task was handed over; what happens when it runs is not reported here.
  app_.backend().post(std::move(task));
  return ok();
}

Status AppServices::set_tray_labels(const lib::TrayLabels& labels) {
  auto done = lib::set_tray_labels(app_, labels);
  if (!done) return fail(done.error());
  return ok();
}

Status AppServices::open_path(const std::filesystem::path& file) { return shell::open_with_default_app(file); }

shell::InvokeHandler make_invoke_handler() {
  // Built once, for the application of the first request, and kept for the
  // life of the handler (the application outlives both).
  struct Installed {
    std::once_flag built;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<CommandContext> context;
    std::unique_ptr<CommandTable> table;
  };
  // Held by shared pointer so that copies of the handler lambda use the same flag and table; a
  // `once_flag` can be neither copied nor moved. The members are destroyed in reverse order: the
  // table before the context it points to, the context before the services it refers to.
  auto installed = std::make_shared<Installed>();
  return [installed](shell::CommandRequest& request) {
    // Tested before `call_once`, so a request without an application does not use up the one
    // build.
    if (request.app == nullptr) return false;
    // Requests arriving together wait until the first has finished building. If the build throws,
    // the flag stays unset and the next request tries again.
    std::call_once(installed->built, [&] {
      shell::App& app = *request.app;
      installed->services = std::make_unique<AppServices>(app);
      // The states are fetched once, here. One that is placed after the first request is not
      // picked up, and commands that need it keep answering that it is not managed.
      installed->context = std::make_unique<CommandContext>(CommandContext{
          app.runtime(), app_data_dir(), *installed->services,
          app.states().get<meeting_prompt::MeetingPromptState>(), app.states().get<system_audio::SystemAudioState>(),
          app.states().get<agent_run::AgentRuns>(), app.states().get<local_mcp::LocalMcpState>()});
      installed->table = std::make_unique<CommandTable>(app.runtime(), command_table(*installed->context));
    });
    return installed->table->handle_invoke(request);
  };
}

}  // namespace vexlor::commands
