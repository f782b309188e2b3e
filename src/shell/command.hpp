#pragma once
// A named command sent by a page (or by the headless driver) to the native
// half, and the handle through which it is answered.
//
// Arguments: `args` is the JSON object exactly as the page sent it. A channel
// argument stays in it as `{"__channel__": id}`; `open_channel(args[key])`
// turns such a value into a `vexlor::ChannelPtr` whose messages reach the
// calling page in send order (nothing when the value is not a channel).
//
// Replies: `ReplyHandle` sends exactly one reply, from any thread. The first
// `ok`/`fail` wins, later ones are ignored. Delivery is marshalled to the main
// loop by the sender behind it; a reply for a window that has gone meanwhile is
// dropped. A request whose last handle is destroyed without a reply answers
// "command {name} ended without a reply", so a page never waits for ever.

#include "core/app_error.hpp"
#include "core/channel.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexlor::shell {

class App;

using Json = nlohmann::ordered_json;

// Where a reply goes: success with a JSON value, or failure with one text.
using ReplySink = std::function<void(Result<Json>)>;

class ReplyHandle {
 public:
  ReplyHandle() = default;
  ReplyHandle(std::string command, ReplySink sink);

  // Both answer false when a reply was already sent (or the handle is empty).
  bool ok(Json value) const;
  bool fail(std::string text) const;
  bool send(Result<Json> result) const;
  // Sends an `AppError` as its display text.
  bool fail(const AppError& error) const { return fail(error.display()); }

  [[nodiscard]] bool replied() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  App* app = nullptr;  // the application handle
  std::string name;
  Json args = Json::object();
  std::string window_label;  // label of the calling window ("main", "call-…")
  ReplyHandle reply;
  std::function<std::optional<ChannelPtr>(const Json& value)> open_channel;
};

// The program's command handler: answers whether it took the request (it has
// then replied, or will reply from a task). When it did not, the shell replies
// "Command {name} not found".
using InvokeHandler = std::function<bool(CommandRequest&)>;

// "Command {name} not found"
std::string command_not_found(std::string_view name);

}  // namespace vexlor::shell
