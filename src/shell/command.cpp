/*
 * Implements the reply handle as a shared state that all copies of a handle point to. An atomic
 * flag in that state decides which caller gets to use the sink, and the destructor of the state
 * competes for the same flag.
 */
#include "shell/command.hpp"

#include <utility>

namespace vexlor::shell {

struct ReplyHandle::State {
  std::string command;
  ReplySink sink;
  std::atomic<bool> sent{false};

  State(std::string c, ReplySink s) : command(std::move(c)), sink(std::move(s)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    // Runs on whichever thread drops the last copy, so the sink must accept calls from there.
    if (!sent.exchange(true) && sink) {
      sink(std::unexpected(AppError::other("command " + command + " ended without a reply")));
    }
  }
};

ReplyHandle::ReplyHandle(std::string command, ReplySink sink)
    : state_(std::make_shared<State>(std::move(command), std::move(sink))) {}

bool ReplyHandle::send(Result<Json> result) const {
  // The exchange tests and claims in one step, so of two threads replying at once just one reaches
  // the sink.
  if (!state_ || state_->sent.exchange(true)) return false;
  if (state_->sink) state_->sink(std::move(result));
  return true;
}

bool ReplyHandle::ok(Json value) const { return send(std::move(value)); }

bool ReplyHandle::fail(std::string text) const { return send(std::unexpected(AppError::other(std::move(text)))); }

// An empty handle counts as replied, in line with `send` refusing it.
bool ReplyHandle::replied() const { return !state_ || state_->sent.load(); }

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace vexlor::shell
