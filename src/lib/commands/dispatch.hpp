#pragma once
// The command handler: matches a request's name against a table of commands,
// reads the arguments and runs each command where its table row says (inline
// on the calling main thread, as a task on the async runtime, or as a task
// that hands one job to the blocking pool), and sends exactly one reply.

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "lib/commands/args.hpp"
#include "shell/command.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vexlor::commands {

using shell::CommandRequest;
using shell::ReplyHandle;

// A job for the blocking pool, owning its arguments.
using Job = std::move_only_function<Result<Json>()>;

// A command body in one of the three ways it can run. Each is handed the
// command's argument reader and reads its arguments in order; a body sees the
// values the shell supplies through what it captured when the table was built.
using InlineBody = std::function<Result<Json>(ArgReader&)>;
using TaskBody = std::function<asio::awaitable<Result<Json>>(ArgReader&)>;
using PoolBody = std::function<Result<Job>(ArgReader&)>;

enum class Runs { Inline, Task, TaskAndPool };

struct Command {
  std::string name;
  std::variant<InlineBody, TaskBody, PoolBody> body;

  [[nodiscard]] Runs runs() const { return static_cast<Runs>(body.index()); }
};

class CommandTable {
 public:
  CommandTable(Runtime& runtime, std::vector<Command> commands);

  // Answers false, leaving the request untouched, when no command has that
  // name (letter case counts); the shell then replies "Command {name} not
  // found". Otherwise takes the request and answers true: an inline command
  // has replied by then, a task command replies later from its task.
  bool handle_invoke(CommandRequest& request);

  [[nodiscard]] const std::vector<std::shared_ptr<const Command>>& commands() const { return ordered_; }

 private:
  Runtime& runtime_;
  std::vector<std::shared_ptr<const Command>> ordered_;
  std::unordered_map<std::string_view, std::shared_ptr<const Command>> by_name_;
};

// Turns a job's typed result into a reply value: void and empty optionals
// become null, records their `to_json()` (a member or a function of their
// namespace), arrays element by element.
template <class T>
Json reply_value(const T& value);

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
Json reply_value(const T& value) {
  if constexpr (detail::is_optional<T>::value) {
    return value ? reply_value(*value) : Json(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    Json array = Json::array();
    for (const auto& element : value) array.push_back(reply_value(element));
    return array;
  } else if constexpr (requires { value.to_json(); }) {
    return value.to_json();
  } else if constexpr (requires { { to_json(value) } -> std::convertible_to<Json>; }) {
    return to_json(value);
  } else {
    return Json(value);
  }
}

// Adapts a routine answering `Result<T>` to one answering `Result<Json>`.
template <class T>
Result<Json> to_reply(Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return reply_value(*result);
  }
}

// A pool job from a callable answering `Result<T>`.
template <class F>
Job make_job(F f) {
  return [f = std::move(f)]() mutable { return to_reply(f()); };
}

}  // namespace vexlor::commands
