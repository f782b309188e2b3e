#include "lib/commands/dispatch.hpp"

#include <atomic>
#include <exception>
#include <utility>

namespace vexlor::commands {

namespace {

// Numbers the tasks of failures that happen outside the blocking pool, for
// the same "task {id} panicked" texts the pool gives.
std::atomic<std::uint64_t> next_failed_task{1};

AppError panicked(const std::exception* e) {
  JoinError join{next_failed_task.fetch_add(1, std::memory_order_relaxed), false, std::nullopt};
  if (e != nullptr) join.message = e->what();
  return AppError::other(join.text());
}

Result<Json> run_inline(const InlineBody& body, ArgReader& args) {
  try {
    return body(args);
  } catch (const std::exception& e) {
    return fail(panicked(&e));
  } catch (...) {
    return fail(panicked(nullptr));
  }
}

asio::awaitable<Result<Json>> run_body(const Command& command, Runtime& runtime, ArgReader& args) {
  if (const auto* task = std::get_if<TaskBody>(&command.body)) {
    co_return co_await (*task)(args);
  }
  auto job = std::get<PoolBody>(command.body)(args);
  if (!job) co_return fail(std::move(job.error()));
  // The pool gets a callable that only points at the job, which this frame
  // owns until the job has ended: g++ 12 destroys a lambda passed straight
  // to a coroutine twice, which would free a job's captured arguments twice;
  // a lambda holding a bare pointer survives it.
  Job owned = std::move(*job);
  auto outcome = co_await runtime.spawn_blocking([run = &owned] { return (*run)(); });
  if (!outcome) co_return fail(AppError::other(outcome.error().text()));
  co_return std::move(*outcome);
}

asio::awaitable<void> run_task(std::shared_ptr<const Command> command, Runtime& runtime, CommandRequest request) {
  ArgReader args(command->name, std::move(request.args), std::move(request.open_channel));
  Result<Json> result;
  try {
    result = co_await run_body(*command, runtime, args);
  } catch (const std::exception& e) {
    result = fail(panicked(&e));
  } catch (...) {
    result = fail(panicked(nullptr));
  }
  request.reply.send(std::move(result));
}

}  // namespace

CommandTable::CommandTable(Runtime& runtime, std::vector<Command> commands) : runtime_(runtime) {
  ordered_.reserve(commands.size());
  for (auto& command : commands) {
    auto shared = std::make_shared<const Command>(std::move(command));
    by_name_.emplace(shared->name, shared);
    ordered_.push_back(std::move(shared));
  }
}

bool CommandTable::handle_invoke(CommandRequest& request) {
  const auto found = by_name_.find(request.name);
  if (found == by_name_.end()) return false;
  std::shared_ptr<const Command> command = found->second;
  CommandRequest taken = std::move(request);
  if (const auto* body = std::get_if<InlineBody>(&command->body)) {
    ArgReader args(command->name, std::move(taken.args), std::move(taken.open_channel));
    taken.reply.send(run_inline(*body, args));
    return true;
  }
  runtime_.spawn(run_task(std::move(command), runtime_, std::move(taken)));
  return true;
}

}  // namespace vexlor::commands
