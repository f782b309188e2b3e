#include "agent_run/events.hpp"

namespace vexlor::agent_run {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string acp_error_text(const AcpError& error) {
  std::string text = error.message.empty() ? std::to_string(error.code) : error.message;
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
}  // namespace

Json status(std::string_view status) {
  Json e = kind("status");
  e["status"] = status;
  return e;
}

Json config_options(Json options) {
  Json e = kind("config_options");
  e["configOptions"] = std::move(options);
  return e;
}

Json config_error(std::string_view message) {
  Json e = kind("config_error");
  e["message"] = message;
  return e;
}

Json session_update(Json update) {
  Json e = kind("session_update");
  e["update"] = std::move(update);
  return e;
}

Json permission_request(std::string_view id, std::string_view title, const std::optional<std::string>& tool_call_id,
                        Json options) {
  Json e = kind("permission_request");
  e["id"] = id;
  e["title"] = title;
  e["toolCallId"] = tool_call_id ? Json(*tool_call_id) : Json(nullptr);
  e["options"] = std::move(options);
  return e;
}

Json result(std::string_view stop_reason) {
  Json e = kind("result");
  e["stopReason"] = stop_reason;
  return e;
}

Json error(std::string_view message) {
  Json e = kind("error");
  e["message"] = message;
  return e;
}

Json exit(bool stopped) {
  Json e = kind("exit");
  e["stopped"] = stopped;
  e["code"] = nullptr;
  return e;
}

}  // namespace event
}  // namespace vexlor::agent_run
