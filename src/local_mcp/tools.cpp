/*
 * Answers the MCP requests of the local server. A request enters through `dispatch_request`, which
 * serves the simple methods itself and passes tool calls to `call_tool`; that checks the
 * parameters, finds the tool in a static table and awaits its coroutine. The table entry reads the
 * arguments into a record and runs the tool's body, which works on the blocking pool or calls the
 * desktop side directly. `call_tool_now` is a shortcut for calls that can be answered without
 * waiting, and gives nothing when the full route must be taken. On both routes a tool's outcome
 * passes through `call_answer`, so results look alike.
 */
#include "local_mcp/tools.hpp"

#include "core/runtime.hpp"

#include <algorithm>
#include <array>

namespace vexlor::local_mcp {
namespace {

constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

constexpr std::array<std::string_view, 5> kKnownVersions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                             "2026-07-28"};

std::unexpected<McpError> mcp_error(int code, std::string message) {
  return std::unexpected(McpError{code, std::move(message)});
}

Json text_content(std::string text) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return Json::array({std::move(item)});
}

Json text_result(std::string text) {
  Json result = Json::object();
  result["content"] = text_content(std::move(text));
  result["isError"] = false;
  return result;
}

// The listing tools' result: the list under `key`, as structured content and
// as the one text item (compact JSON of the same object).
Json list_result(std::string_view key, Json list) {
  Json structured = Json::object();
  structured[std::string(key)] = std::move(list);
  Json result = Json::object();
  // The text must be made before `structured` is moved below. With the `replace` handler, bytes
  // that are not valid UTF-8, as a file name can hold, become U+FFFD instead of making `dump`
  // throw.
  result["content"] = text_content(structured.dump(-1, ' ', false, Json::error_handler_t::replace));
  result["structuredContent"] = std::move(structured);
  result["isError"] = false;
  return result;
}

std::unexpected<McpError> tool_error(const AppError& e) { return mcp_error(kInternalError, e.display()); }

bool has_control_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the UTF-8 byte 0xE3 would be -29 and pass for a control character; as
    // unsigned it is 227.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Hands a job to the blocking pool and waits without holding a worker.
template <class F>
asio::awaitable<std::expected<typename std::invoke_result_t<F>::value_type, McpError>> run_vault_job(
    const ToolServices& services, F job) {
  // Coroutine calls with by-value arguments are made in a statement of their
  // own: g++ 12 destroys such temporaries twice inside a co_await expression.
  auto waiting = services.runtime->spawn_blocking(std::move(job));
  auto joined = co_await std::move(waiting);
  // There are two layers of failure: the outer one comes from the pool, the inner one is what the
  // job itself returned. Both reach the client as internal errors.
  if (!joined) co_return mcp_error(kInternalError, joined.error().text());
  if (!*joined) co_return tool_error(joined->error());
  if constexpr (std::is_void_v<typename std::invoke_result_t<F>::value_type>) {
    co_return std::expected<void, McpError>{};
  } else {
    co_return std::move(**joined);
  }
}

template <class Record>
std::expected<Record, McpError> extract_tool_params(ToolInvocation& call) {
  Json arguments = std::move(call.arguments);
  // Missing arguments arrive as null; an empty object lets the reader name the first missing
  // field.
  if (arguments.is_null()) arguments = Json::object();
  auto record = from_json<Record>(std::move(arguments));
  // The prefix is what `call_answer` later recognises, so the client gets a tool result marked as
  // an error and not a protocol error.
  if (!record) return mcp_error(kInvalidParams, std::string(kDeserializePrefix) + record.error());
  return std::move(*record);
}

// --- the six tools ----------------------------------------------------------

asio::awaitable<McpOutcome> list_local_vaults(const ToolServices& s) {
  auto job = run_vault_job(s, [list_vaults = s.vault.list_vaults] { return list_vaults(); });
  auto list = co_await std::move(job);
  if (!list) co_return std::unexpected(list.error());
  co_return list_result("vaults", std::move(*list));
}

asio::awaitable<McpOutcome> list_local_docs(const ToolServices& s, VaultParam p) {
  // Vault access and parameters are captured by value, as in the read and write tools below: the
  // job runs on another thread and must not depend on this coroutine's frame.
  auto job = run_vault_job(s, [access = s.vault, p = std::move(p)] { return access.list_documents(p.vault); });
  auto paths = co_await std::move(job);
  if (!paths) co_return std::unexpected(paths.error());
  Json list = Json::array();
  for (auto& path : *paths) list.push_back(std::move(path));
  co_return list_result("paths", std::move(list));
}

asio::awaitable<McpOutcome> read_local_doc(const ToolServices& s, DocParam p) {
  auto job = run_vault_job(s, [access = s.vault, p = std::move(p)] { return access.read_document(p.vault, p.path); });
  auto text = co_await std::move(job);
  if (!text) co_return std::unexpected(text.error());
  co_return text_result(std::move(*text));
}

// A small document already in memory is read right on the calling task:
// handing it to the blocking pool and back costs several times the read
// itself. Anything else (a FIFO, a large file, data not yet cached, every
// failure) gives nothing and goes to the blocking job, which answers it.
std::optional<McpOutcome> read_local_doc_now(const ToolServices& s, const DocParam& p) {
  if (!s.vault.read_document_nowait) return std::nullopt;
  std::optional<std::string> text;
  // An exception counts as "not now": the blocking job repeats the read, and its own error is the
  // one reported.
  try {
    text = s.vault.read_document_nowait(p.vault, p.path);
  } catch (...) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  return text_result(std::move(*text));
}

asio::awaitable<McpOutcome> write_local_doc(const ToolServices& s, WriteDocParam p) {
  auto job = run_vault_job(
      s, [access = s.vault, p = std::move(p)] { return access.write_document(p.vault, p.path, p.markdown); });
  auto written = co_await std::move(job);
  if (!written) co_return std::unexpected(written.error());
  co_return text_result("written");
}

asio::awaitable<McpOutcome> reveal_in_finder(const ToolServices& s, VaultParam p) {
  // Only a resolved directory reaches `reveal`, never the client's raw vault name. The lookup runs
  // right on the calling task, not in the pool.
  auto dir = s.vault.resolve_vault_dir(p.vault);
  if (!dir) co_return tool_error(dir.error());
  if (auto shown = s.reveal(dir->string()); !shown) co_return mcp_error(kInternalError, shown.error().display());
  co_return text_result("revealed");
}

asio::awaitable<McpOutcome> open_in_app(const ToolServices& s, OpenInAppParam p) {
  // The directory is not used further: the lookup only makes an unresolvable vault fail before the
  // front end hears of the request.
  auto dir = s.vault.resolve_vault_dir(p.vault);
  if (!dir) co_return tool_error(dir.error());
  // The path goes to the front end unread, but never with a control character.
  if (p.path && has_control_char(*p.path)) co_return tool_error(AppError::message("invalid document path: " + *p.path));
  Json payload = Json::object();
  payload["vault"] = p.vault;
  // The key is present even without a path, so the listener receives null and not a missing
  // member.
  payload["path"] = p.path ? Json(*p.path) : Json(nullptr);
  if (auto sent = s.emit("local-mcp:open", payload); !sent) co_return mcp_error(kInternalError, sent.error().display());
  co_return text_result("opened");
}

// Wraps an outcome that is already known in a coroutine, so that a plain function returning an
// awaitable can report an early error.
asio::awaitable<McpOutcome> ready(McpOutcome outcome) { co_return outcome; }

// A call operation for a tool that reads `Record` and then runs `body`. The
// operations are plain functions that hand back the tool's coroutine: g++ 12
// mishandles by-value parameters of lambdas that are coroutines themselves.
template <class Record, class Body>
std::function<asio::awaitable<McpOutcome>(ToolInvocation)> with_record(Body body) {
  return [body](ToolInvocation call) -> asio::awaitable<McpOutcome> {
    auto record = extract_tool_params<Record>(call);
    if (!record) return ready(std::unexpected(record.error()));
    // `record` is moved into the coroutine's own parameter, since this function has returned by
    // the time the coroutine runs. The services are taken by reference and must outlive it.
    return body(call.server->services(), std::move(*record));
  };
}

// The quick form of a tool that reads `Record`: arguments that do not read
// give nothing, and the task reports them.
template <class Record, class Body>
std::function<std::optional<McpOutcome>(const ToolInvocation&)> now_with_record(Body body) {
  return [body](const ToolInvocation& call) -> std::optional<McpOutcome> {
    // The arguments are copied because `from_json` consumes its input and the invocation is const
    // here.
    auto record = from_json<Record>(call.arguments.is_null() ? Json::object() : call.arguments);
    if (!record) return std::nullopt;
    return body(call.server->services(), *record);
  };
}

Json tool_definition(std::string_view name, std::string_view description, const SharedJson& input,
                     const SharedJson& output) {
  Json d = Json::object();
  d["name"] = name;
  d["description"] = description;
  d["inputSchema"] = *input;
  if (output) d["outputSchema"] = *output;
  return d;
}

// Each tool's name stands twice, as the lookup key of `find_tool` and inside the published
// definition, and the two must agree. The last member is the quick form; an empty function there
// sends the call to the full route.
std::vector<ToolEntry> build_tool_table() {
  std::vector<ToolEntry> table;
  table.push_back({"list_local_vaults",
                   tool_definition("list_local_vaults", "List the project repositories cloned locally on this machine.",
                                   empty_input_schema(), vault_list_output_schema()),
                   [](ToolInvocation call) { return list_local_vaults(call.server->services()); }, {}});
  table.push_back({"list_local_docs",
                   tool_definition("list_local_docs", "List document/attachment paths inside a local vault.",
                                   record_input_schema<VaultParam>(), path_list_output_schema()),
                   with_record<VaultParam>(list_local_docs), {}});
  table.push_back({"read_local_doc",
                   tool_definition("read_local_doc", "Read a Markdown document from a local vault.",
                                   record_input_schema<DocParam>(), nullptr),
                   with_record<DocParam>(read_local_doc), now_with_record<DocParam>(read_local_doc_now)});
  table.push_back({"write_local_doc",
                   tool_definition("write_local_doc", "Create or overwrite a Markdown document in a local vault.",
                                   record_input_schema<WriteDocParam>(), nullptr),
                   with_record<WriteDocParam>(write_local_doc), {}});
  table.push_back({"reveal_in_finder",
                   tool_definition("reveal_in_finder", "Reveal a local vault's directory in the OS file manager.",
                                   record_input_schema<VaultParam>(), nullptr),
                   with_record<VaultParam>(reveal_in_finder), {}});
  table.push_back({"open_in_app",
                   tool_definition("open_in_app",
                                   "Open a local vault (and optionally a document) in the Vexlor desktop app.",
                                   record_input_schema<OpenInAppParam>(), nullptr),
                   with_record<OpenInAppParam>(open_in_app), {}});
  return table;
}

// The pointer stays valid while requests are served, because the router table is a static that
// does not change once it is built.
const ToolEntry* find_tool(std::string_view name) {
  for (const auto& entry : tool_router()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// What "tools/call" answers for a tool's outcome: arguments that could not be
// read become a result marked as an error; everything else passes unchanged.
McpOutcome call_answer(McpOutcome outcome) {
  // Errors from `extract_tool_params` carry this code and prefix; a failing vault job has
  // `kInternalError` and stays a protocol error. The literal has to match the start of
  // `kDeserializePrefix`. A `read_local_doc` call with a vault but no path thus gives `isError`
  // true and the text "failed to deserialize parameters: missing field `path`".
  if (!outcome && outcome.error().code == kInvalidParams &&
      outcome.error().message.starts_with("failed to deserialize parameters:")) {
    Json result = Json::object();
    result["content"] = text_content(std::move(outcome.error().message));
    result["isError"] = true;
    return result;
  }
  return outcome;
}

Json empty_list(std::string_view key) {
  Json j = Json::object();
  j[std::string(key)] = Json::array();
  return j;
}

}  // namespace

// The view returned for a known version is the table's own, not the request's, so it does not
// depend on `initialize_params`. Asking for "2025-03-26" returns just that; an unlisted, missing
// or non-string version falls through to the default instead of failing.
std::string_view negotiate_protocol_version(const Json& initialize_params) {
  if (initialize_params.is_object()) {
    auto it = initialize_params.find("protocolVersion");
    if (it != initialize_params.end() && it->is_string()) {
      const auto& asked = it->get_ref<const std::string&>();
      for (const auto v : kKnownVersions) {
        if (asked == v) return v;
      }
    }
  }
  return kDefaultProtocolVersion;
}

Json server_info(std::string_view protocol_version) {
  Json info = Json::object();
  info["protocolVersion"] = protocol_version;
  info["capabilities"] = Json{{"tools", Json::object()}};
  Json server = Json::object();
  server["name"] = kServerName;
  server["version"] = kServerVersion;
  info["serverInfo"] = std::move(server);
  info["instructions"] = kInstructions;
  return info;
}

const std::vector<ToolEntry>& tool_router() {
  static const std::vector<ToolEntry> table = build_tool_table();
  return table;
}

std::optional<Json> get_tool(std::string_view name) {
  if (const ToolEntry* entry = find_tool(name)) return entry->definition;
  return std::nullopt;
}

Json LocalMcpServer::list_tools() {
  // The answer is assembled once and copied for each request. Sorting pointers avoids moving the
  // definitions about; by name, list_local_docs comes before list_local_vaults, although the table
  // holds them the other way round.
  static const Json answer = [] {
    std::vector<const Json*> defs;
    for (const auto& entry : tool_router()) defs.push_back(&entry.definition);
    std::stable_sort(defs.begin(), defs.end(), [](const Json* a, const Json* b) {
      return a->at("name").get_ref<const std::string&>() < b->at("name").get_ref<const std::string&>();
    });
    Json tools = Json::array();
    for (const Json* d : defs) tools.push_back(*d);
    return Json{{"tools", std::move(tools)}};
  }();
  return answer;
}

// The order of checks decides which error a client sees: the shape of the parameters first, then
// the `task` member, then whether the tool exists.
asio::awaitable<McpOutcome> LocalMcpServer::call_tool(Json params) const {
  if (!params.is_object()) co_return mcp_error(kInvalidParams, "invalid params: expected an object");
  auto name_it = params.find("name");
  if (name_it == params.end() || !name_it->is_string()) {
    co_return mcp_error(kInvalidParams, "invalid params: missing field `name`");
  }
  std::string name = name_it->get<std::string>();
  Json arguments = nullptr;
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    if (!it->is_object()) co_return mcp_error(kInvalidParams, "invalid params: `arguments` must be an object");
    // Only this value is moved out; the other members of `params` stay readable for the `task`
    // check.
    arguments = std::move(*it);
  }
  const bool has_task = params.contains("task");
  const ToolEntry* entry = find_tool(name);
  // None of the tools declares task support, so all count as "forbidden".
  if (has_task) {
    // A known tool called with `task` is a bad request, an unknown one an internal error, so the
    // lookup has to come before this test.
    if (entry != nullptr) co_return mcp_error(kInvalidParams, "Tool does not support task-based invocation");
    co_return mcp_error(kInternalError, "Task processing not implemented");
  }
  if (entry == nullptr) co_return mcp_error(kInvalidParams, "tool not found");
  // `this` travels as a bare pointer, so the server must stay alive until the tool has finished.
  auto work = entry->call(ToolInvocation{this, std::move(name), std::move(arguments)});
  McpOutcome outcome = co_await std::move(work);
  co_return call_answer(std::move(outcome));
}

// `params` is left unchanged, with the arguments copied and not moved, so after an empty result
// the caller can pass the same request to `call_tool`.
std::optional<McpOutcome> LocalMcpServer::call_tool_now(const Json& params) const {
  // Anything out of the ordinary is left to `call_tool`, which answers it.
  if (!params.is_object() || params.contains("task")) return std::nullopt;
  auto name_it = params.find("name");
  if (name_it == params.end() || !name_it->is_string()) return std::nullopt;
  const ToolEntry* entry = find_tool(name_it->get_ref<const std::string&>());
  if (entry == nullptr || !entry->call_now) return std::nullopt;
  Json arguments = nullptr;
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    arguments = *it;
  }
  auto outcome = entry->call_now(ToolInvocation{this, entry->name, std::move(arguments)});
  if (!outcome) return std::nullopt;
  return call_answer(std::move(*outcome));
}

// Tool calls and `initialize` are the methods that read `params`; the others ignore it, so a
// paging cursor sent with "tools/list" has no effect and the full list comes back.
asio::awaitable<McpOutcome> LocalMcpServer::dispatch_request(std::string method, Json params) const {
  if (method == "tools/call") {
    auto call = call_tool(std::move(params));
    co_return co_await std::move(call);
  }
  if (method == "tools/list") co_return list_tools();
  if (method == "ping") co_return Json::object();
  if (method == "initialize") co_return server_info(negotiate_protocol_version(params));
  // Completion, prompts and resources answer with empty lists rather than an unknown-method error,
  // so a client that asks for them gets a well-formed reply.
  if (method == "completion/complete") co_return Json{{"completion", Json{{"values", Json::array()}}}};
  if (method == "prompts/list") co_return empty_list("prompts");
  if (method == "resources/list") co_return empty_list("resources");
  if (method == "resources/templates/list") co_return empty_list("resourceTemplates");
  co_return mcp_error(kMethodNotFound, std::move(method));
}

std::unique_ptr<LocalMcpServer> new_local_mcp_server(std::shared_ptr<const ToolServices> services) {
  return std::make_unique<LocalMcpServer>(std::move(services));
}

}  // namespace vexlor::local_mcp
