#include "lib/commands/command_table.hpp"

#include "lib/commands/open_file.hpp"
#include "vault/vault.hpp"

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
  if (auto read = args.status(); !read) return fail(read.error());
  return make_job(std::move(work));
}

// The reply of an inline or task body whose arguments were all read.
template <class F>
Result<Json> reply_after(const ArgReader& args, F work) {
  if (auto read = args.status(); !read) return fail(read.error());
  return to_reply(work());
}

// Commands of subsystems this build does not carry yet: they read their
// arguments like the finished ones and then say what is missing.
Status unavailable(std::string_view what) {
  return fail(AppError::other(std::string(what) + " are not available in this build yet"));
}
constexpr std::string_view kAgentRuns = "local agent runs";
constexpr std::string_view kClaudeCode = "the Claude Code integration and the local MCP server";

Command inline_command(std::string name, InlineBody body) { return {std::move(name), std::move(body)}; }
Command task_command(std::string name, TaskBody body) { return {std::move(name), std::move(body)}; }
Command pool_command(std::string name, PoolBody body) { return {std::move(name), std::move(body)}; }

// Reads the arguments of a run start in table order: the chat's `prompt` may
// be null and it has no `unattended`.
void read_run_request(ArgReader& a, bool chat) {
  (void)a.string("runId");
  (void)a.string("vaultName");
  (void)a.strings("extraVaultNames");
  if (chat) {
    (void)a.optional_string("prompt");
  } else {
    (void)a.string("prompt");
    (void)a.boolean("unattended");
  }
  (void)a.string("agent");
  (void)a.optional_string("modelId");
  (void)a.optional_string("gitToken");
  (void)a.string("mcpEndpoint");
  (void)a.string("mcpToken");
  (void)a.channel("onEvent");
}

}  // namespace

std::vector<Command> command_table(CommandContext& context) {
  CommandContext* ctx = &context;
  const path dir = context.app_data_dir;
  std::vector<Command> table;
  table.reserve(41);

  // Meeting prompt and system audio, on the main thread.
  table.push_back(inline_command("meeting_prompt_state", [ctx](ArgReader&) -> Result<Json> {
    return reply_value(mp::current_meeting_prompt(ctx->meeting_prompt));
  }));
  table.push_back(inline_command("meeting_prompt_ready", [ctx](ArgReader&) -> Result<Json> {
    return to_reply(mp::show_meeting_prompt(ctx->shell));
  }));
  table.push_back(inline_command("meeting_prompt_dismiss", [ctx](ArgReader&) -> Result<Json> {
    mp::dismiss_meeting_prompt(ctx->meeting_prompt, ctx->shell);
    return Json(nullptr);
  }));
  table.push_back(inline_command("meeting_prompt_accept", [ctx](ArgReader& a) -> Result<Json> {
    mp::MeetingTarget target{a.string("workspaceId"), a.string("projectId")};
    return reply_after(a, [&] { return mp::accept_meeting_prompt(ctx->meeting_prompt, ctx->shell, target); });
  }));
  table.push_back(inline_command("set_meeting_prompt_enabled", [ctx](ArgReader& a) -> Result<Json> {
    const bool enabled = a.boolean("enabled");
    return reply_after(a, [&] {
      mp::set_meeting_prompt_enabled(ctx->meeting_prompt, ctx->shell, enabled);
      return ok();
    });
  }));
  table.push_back(inline_command("system_audio_supported", [](ArgReader&) -> Result<Json> {
    return Json(sa::system_audio_supported());
  }));
  table.push_back(inline_command("start_system_audio", [ctx](ArgReader& a) -> Result<Json> {
    auto on_pcm = a.channel("onPcm");
    return reply_after(a, [&] { return sa::start_system_audio(ctx->system_audio, std::move(on_pcm)); });
  }));
  table.push_back(inline_command("stop_system_audio", [ctx](ArgReader&) -> Result<Json> {
    return to_reply(sa::stop_system_audio(ctx->system_audio));
  }));
  table.push_back(inline_command("set_tray_labels", [ctx](ArgReader& a) -> Result<Json> {
    auto labels = a.tray_labels("labels");
    return reply_after(a, [&] { return ctx->shell.set_tray_labels(labels); });
  }));

  // Steering a live agent run, on the main thread.
  const auto steering = [&table](std::string name, std::vector<std::string_view> keys) {
    table.push_back(inline_command(std::move(name), [keys = std::move(keys)](ArgReader& a) -> Result<Json> {
      for (auto key : keys) (void)a.string(key);
      return reply_after(a, [] { return unavailable(kAgentRuns); });
    }));
  };
  steering("stop_agent_run", {"runId"});
  steering("send_agent_permission", {"runId", "requestId", "optionId"});
  steering("send_agent_chat_message", {"runId", "text"});
  steering("set_agent_chat_config", {"runId", "configId", "valueId"});
  steering("interrupt_agent_chat", {"runId"});

  // Agent starts and the desktop's tools.
  table.push_back(pool_command("register_local_mcp", [](ArgReader& a) -> Result<Job> {
    return job_after(a, [] { return unavailable(kClaudeCode); });
  }));
  table.push_back(task_command("start_agent_chat", [](ArgReader& a) -> asio::awaitable<Result<Json>> {
    read_run_request(a, true);
    co_return reply_after(a, [] { return unavailable(kAgentRuns); });
  }));
  table.push_back(task_command("start_agent_run", [](ArgReader& a) -> asio::awaitable<Result<Json>> {
    read_run_request(a, false);
    co_return reply_after(a, [] { return unavailable(kAgentRuns); });
  }));
  table.push_back(pool_command("detect_js_runtime", [](ArgReader& a) -> Result<Job> {
    return job_after(a, [] { return unavailable(kAgentRuns); });
  }));
  table.push_back(pool_command("open_vault_in_claude_code", [](ArgReader& a) -> Result<Job> {
    (void)a.string("vaultName");
    (void)a.strings("extraVaultNames");
    (void)a.optional_string("initialPrompt");
    return job_after(a, [] { return unavailable(kClaudeCode); });
  }));
  table.push_back(pool_command("register_claude_mcp", [](ArgReader& a) -> Result<Job> {
    (void)a.string("endpoint");
    (void)a.string("token");
    return job_after(a, [] { return unavailable(kClaudeCode); });
  }));
  table.push_back(pool_command("detect_claude_cli", [](ArgReader& a) -> Result<Job> {
    return job_after(a, [] { return unavailable(kClaudeCode); });
  }));

  // Vaults and documents: one vault-store job each on the blocking pool.
  table.push_back(pool_command("list_vaults", [dir](ArgReader& a) -> Result<Job> {
    return job_after(a, [dir] { return vault::list_vaults_blocking(dir); });
  }));
  table.push_back(pool_command("clone_vault", [dir](ArgReader& a) -> Result<Job> {
    auto url = a.string("url");
    auto name = a.string("name");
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
    co_return reply_after(a, [&] { return open_temp_file(*ctx, name, content); });
  }));
  table.push_back(task_command("open_vault_file", [ctx](ArgReader& a) -> asio::awaitable<Result<Json>> {
    auto name = a.string("vaultName");
    auto file = a.string("path");
    co_return reply_after(a, [&] { return open_vault_file(*ctx, name, file); });
  }));
  return table;
}

}  // namespace vexlor::commands
