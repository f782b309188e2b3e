/*
 * Builds the JSON objects a run reports and turns JSON and agent errors into text. The builders
 * share a helper that writes `kind` first and then append their own members; ordered_json keeps
 * insertion order, so the order of the assignments is the order in the output.
 */
#include "agent_run/events.hpp"

namespace vexlor::agent_run {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string acp_error_text(const AcpError& error) {
  std::string text = error.message.empty() ? std::to_string(error.code) : error.message;
  // With code -32603, an empty message and the string "x" as data, the text is -32603: "x", since
  // string data keeps its JSON quotes.
  if (error.data) text += ": " + dump_json(*error.data, 2);
  return text;
}

namespace event {

namespace {
Json kind(std::string_view k) {
  Json e = Json::object();
  e["kind"] = k;
  return e;
}
// An event of one member after `kind`.
Json with(std::string_view k, const char* key, Json value) {
  Json e = kind(k);
  e[key] = std::move(value);
  return e;
}
}  // namespace

Json status(std::string_view status) { return with("status", "status", status); }
Json config_options(Json options) { return with("config_options", "configOptions", std::move(options)); }
Json config_error(std::string_view message) { return with("config_error", "message", message); }
Json session_update(Json update) { return with("session_update", "update", std::move(update)); }

Json permission_request(std::string_view id, std::string_view title, const std::optional<std::string>& tool_call_id,
                        Json options) {
  Json e = kind("permission_request");
  e["id"] = id;
  e["title"] = title;
  // Without an id the member is still written, as null, so the record keeps its shape.
  e["toolCallId"] = tool_call_id ? Json(*tool_call_id) : Json(nullptr);
  e["options"] = std::move(options);
  return e;
}

Json result(std::string_view stop_reason) { return with("result", "stopReason", stop_reason); }
Json error(std::string_view message) { return with("error", "message", message); }

Json exit(bool stopped) {
  Json e = kind("exit");
  e["stopped"] = stopped;
  e["code"] = nullptr;
  return e;
}

}  // namespace event
}  // namespace vexlor::agent_run
