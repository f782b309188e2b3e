/*
 * Tests how CommandTable finds a command by name, runs its body in one of three ways and delivers
 * one reply. The fixture registers small commands: inline bodies that answer before handle_invoke
 * returns, pool bodies that read their arguments and hand back a job, and a coroutine task. Each
 * request carries a callback that fills a future, so a test dispatches first and waits afterwards.
 * A gate shared by the blocking jobs lets a test hold them while other commands go on.
 */
#include "lib/commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace vexlor::commands {
namespace {

// Replies as the page sees them: a value, or the failure text.
using Reply = std::expected<Json, std::string>;

// A request whose reply lands in a future.
struct Call {
  CommandRequest request;
  std::future<Reply> reply;
};

Call call(std::string name, Json args = Json::object()) {
  auto promise = std::make_shared<std::promise<Reply>>();
  Call c;
  c.reply = promise->get_future();
  c.request.name = std::move(name);
  c.request.args = std::move(args);
  // The callback owns a share of the promise, so a late reply still has somewhere to go after the
  // test has dropped its Call. A promise takes one value; a second reply would throw.
  c.request.reply = ReplyHandle(c.request.name, [promise](Result<Json> r) {
    promise->set_value(r ? Reply(std::move(*r)) : Reply(std::unexpected(r.error().display())));
  });
  return c;
}

// Use it once per call, because get() empties the future. The limit turns a lost reply into a
// failed comparison.
Reply wait(Call& c) {
  if (c.reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::unexpected("no reply");
  return c.reply.get();
}

// The command bodies reach the counter and the gate through `this`, and job_gate is made from
// release_job, so these members are declared ahead of table and outlive it.
class Dispatch : public ::testing::Test {
 protected:
  Runtime runtime{2};
  // Atomic because jobs raise it on pool threads while the test reads it on its own.
  std::atomic<int> job_runs{0};
  std::promise<void> release_job;
  // A shared future, since several jobs wait for the same signal; each gated job holds its own
  // copy.
  std::shared_future<void> job_gate = release_job.get_future().share();

  CommandTable table{runtime, {
      Command{"echo_inline", InlineBody([](ArgReader& a) -> Result<Json> {
                auto text = a.string("text");
                // A failed read still returns a value, so the status is checked once after the
                // reads and before the value is used.
                if (auto s = a.status(); !s) return fail(s.error());
                return Json(text);
              })},
      Command{"fail_inline", InlineBody([](ArgReader&) -> Result<Json> { return fail(AppError::git("boom")); })},
      Command{"pool_job", PoolBody([this](ArgReader& a) -> Result<Job> {
                auto vault = a.string("vaultName");
                auto token = a.optional_string("token");
                // Returning here means no job is made, so bad arguments do not reach the pool.
                if (auto s = a.status(); !s) return fail(s.error());
                // The strings are captured by value because the job runs after this body has
                // returned and its locals are gone.
                return make_job([this, vault, token]() -> Result<std::optional<std::string>> {
                  ++job_runs;
                  if (vault == "missing") return fail(AppError::message("vault not found: missing"));
                  return token;
                });
              })},
      Command{"gated_job", PoolBody([this](ArgReader&) -> Result<Job> {
                return make_job([gate = job_gate]() -> Status {
                  gate.wait();
                  return ok();
                });
              })},
      Command{"throwing_job", PoolBody([](ArgReader&) -> Result<Job> {
                // The exception leaves the job instead of an error result, which sets off the
                // panic reply tested below.
                return Job([]() -> Result<Json> { throw std::runtime_error("bad state"); });
              })},
      Command{"task_only", TaskBody([](ArgReader& a) -> asio::awaitable<Result<Json>> {
                auto flag = a.boolean("flag");
                if (auto s = a.status(); !s) co_return fail(s.error());
                co_return Json(!flag);
              })},
  }};
};

TEST_F(Dispatch, UnknownNamesAreLeftToTheCallerUntouched) {
  // Two of the names differ from `echo_inline` only in case, so the lookup must tell upper from
  // lower case.
  for (const char* name : {"no_such_command", "Echo_Inline", "ECHO_INLINE"}) {
    auto c = call(name);
    EXPECT_FALSE(table.handle_invoke(c.request)) << name;
    // On false the request must not have been moved from: the caller still needs its name and
    // reply handle to answer, as the next lines do.
    EXPECT_EQ(c.request.name, name);
    c.request.reply.fail(shell::command_not_found(c.request.name));
    EXPECT_EQ(wait(c), Reply(std::unexpected("Command " + std::string(name) + " not found")));
  }
}

TEST_F(Dispatch, InlineCommandsHaveRepliedWhenHandleInvokeReturns) {
  auto c = call("echo_inline", {{"text", "hi"}, {"other", 1}});
  ASSERT_TRUE(table.handle_invoke(c.request));
  // Waiting for zero seconds only asks whether the reply is there, so an inline command finishing
  // later would fail here.
  ASSERT_EQ(c.reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(c.reply.get(), Reply(Json("hi")));

  auto f = call("fail_inline");
  ASSERT_TRUE(table.handle_invoke(f.request));
  EXPECT_EQ(wait(f), Reply(std::unexpected("git: boom")));
}

TEST_F(Dispatch, PoolJobsReplyWithTheirResultOrErrorText) {
  auto with_token = call("pool_job", {{"vaultName", "v"}, {"token", "t"}});
  // A null token comes back as a null reply, which follows the empty optional from reading through
  // the job to the result.
  auto without = call("pool_job", {{"vaultName", "v"}, {"token", nullptr}});
  auto missing = call("pool_job", {{"vaultName", "missing"}});
  // All three are dispatched before the first wait. They may finish in a different order, which
  // does not matter because each has its own future.
  for (auto* c : {&with_token, &without, &missing}) ASSERT_TRUE(table.handle_invoke(c->request));
  EXPECT_EQ(wait(with_token), Reply(Json("t")));
  EXPECT_EQ(wait(without), Reply(Json(nullptr)));
  EXPECT_EQ(wait(missing), Reply(std::unexpected("vault not found: missing")));
}

TEST_F(Dispatch, ArgumentErrorsStopTheCommandBeforeItsJob) {
  // Both arguments are bad here, and `vaultName` is reported because the body reads it first.
  // Supplying it, as in the next call, brings the token's error to light.
  auto c = call("pool_job", {{"token", 5}});
  ASSERT_TRUE(table.handle_invoke(c.request));
  EXPECT_EQ(wait(c), Reply(std::unexpected(
                         "invalid args `vaultName` for command `pool_job`: command pool_job missing required key vaultName")));
  auto d = call("pool_job", {{"vaultName", "v"}, {"token", 5}});
  ASSERT_TRUE(table.handle_invoke(d.request));
  EXPECT_EQ(wait(d), Reply(std::unexpected(
                         "invalid args `token` for command `pool_job`: invalid type: integer `5`, expected a string")));
  EXPECT_EQ(job_runs.load(), 0);
}

TEST_F(Dispatch, AJobThatFailsGivesThePanicText) {
  auto c = call("throwing_job");
  ASSERT_TRUE(table.handle_invoke(c.request));
  auto reply = wait(c);
  ASSERT_FALSE(reply.has_value());
  // Only the two ends of the text are compared; what stands between them is left open.
  EXPECT_TRUE(reply.error().starts_with("task ")) << reply.error();
  EXPECT_TRUE(reply.error().ends_with(" panicked with message bad state")) << reply.error();
}

TEST_F(Dispatch, TaskOnlyCommandsReplyFromTheirTask) {
  auto c = call("task_only", {{"flag", false}});
  ASSERT_TRUE(table.handle_invoke(c.request));
  EXPECT_EQ(wait(c), Reply(Json(true)));
  auto bad = call("task_only", {{"flag", "no"}});
  ASSERT_TRUE(table.handle_invoke(bad.request));
  EXPECT_EQ(wait(bad), Reply(std::unexpected(
                           "invalid args `flag` for command `task_only`: invalid type: string \"no\", expected a boolean")));
}

TEST_F(Dispatch, ABlockedPoolJobNeverDelaysOtherCommands) {
  // More blocked jobs than the runtime has worker threads: the jobs sit in
  // the blocking pool, so the workers and the calling thread stay free.
  std::vector<Call> blocked;
  // Four jobs against a runtime created with 2.
  for (int i = 0; i < 4; ++i) blocked.push_back(call("gated_job"));
  for (auto& c : blocked) ASSERT_TRUE(table.handle_invoke(c.request));

  auto inline_call = call("echo_inline", {{"text", "now"}});
  ASSERT_TRUE(table.handle_invoke(inline_call.request));
  EXPECT_EQ(wait(inline_call), Reply(Json("now")));
  // This one goes through the pool as well, so the pool must find a thread for it while four jobs
  // are still waiting.
  auto task_call = call("pool_job", {{"vaultName", "v"}, {"token", "t"}});
  ASSERT_TRUE(table.handle_invoke(task_call.request));
  EXPECT_EQ(wait(task_call), Reply(Json("t")));

  // A timeout shows that the gate is still shut, so the replies above did not depend on its
  // opening.
  for (auto& c : blocked) EXPECT_EQ(c.reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // One signal frees all four jobs, as they wait on the same shared state.
  release_job.set_value();
  for (auto& c : blocked) EXPECT_EQ(wait(c), Reply(Json(nullptr)));
}

TEST(ReplyValue, RecordsOptionalsAndArrays) {
  struct Record {
    int n;
    [[nodiscard]] Json to_json() const { return {{"n", n}, {"absent", nullptr}}; }
  };
  // Each record is converted through its own to_json. Its keys keep the order they were written
  // in, and the absent field stays as null instead of being dropped.
  EXPECT_EQ(to_reply(Result<std::vector<Record>>({{1}, {2}})).value().dump(),
            R"([{"n":1,"absent":null},{"n":2,"absent":null}])");
  EXPECT_EQ(to_reply(Result<std::optional<std::string>>(std::nullopt)).value(), Json(nullptr));
  // A success without a value also becomes null, so the page cannot tell it from an empty
  // optional.
  EXPECT_EQ(to_reply(Status()).value(), Json(nullptr));
  EXPECT_EQ(to_reply(Result<bool>(false)).value().dump(), "false");
}

}  // namespace
}  // namespace vexlor::commands
