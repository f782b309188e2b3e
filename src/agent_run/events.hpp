#pragma once
// The records a run reports on its event channel (`kind` first, members in a
// fixed order) and the error record of the agent connection.

#include "core/channel.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vexlor::agent_run {

using Json = nlohmann::ordered_json;

// A JSON-RPC error of the agent connection.
struct AcpError {
  int code = 0;
  std::string message;
  std::optional<Json> data;

  static AcpError internal(std::string message) { return {-32603, std::move(message), std::nullopt}; }
  friend bool operator==(const AcpError&, const AcpError&) = default;
};

// Its message (or its code in decimal when the message is empty), then ": "
// and the data as JSON indented by two spaces when it carries data.
std::string acp_error_text(const AcpError& error);

// A JSON text that never throws: invalid UTF-8 is replaced.
std::string dump_json(const Json& value, int indent = -1);

namespace event {
Json status(std::string_view status);
Json config_options(Json options);
Json config_error(std::string_view message);
Json session_update(Json update);
Json permission_request(std::string_view id, std::string_view title, const std::optional<std::string>& tool_call_id,
                        Json options);
Json result(std::string_view stop_reason);
Json error(std::string_view message);
Json exit(bool stopped);
}  // namespace event

// Sends one event; a failed send (the front end has gone) is ignored.
inline void emit(const ChannelPtr& channel, const Json& event) {
  if (channel) (void)channel->send(event);
}

}  // namespace vexlor::agent_run
