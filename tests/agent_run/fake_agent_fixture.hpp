#pragma once
// Runs the real run machinery against the fake ACP agent (a Node script)
// placed behind stub `npx`/`bun` programs on a PATH of the test's own.

#include "agent_run/run.hpp"
#include "process/git.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vexlor::agent_run::testing {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class RecordingChannel : public Channel {
 public:
  bool send(const Json& message) override {
    std::lock_guard lock(mutex_);
    events_.push_back(message);
    changed_.notify_all();
    return open_;
  }

  // Waits until `pred(events)` holds; false at the time limit.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(events_); });
  }
  bool wait_for_kind(std::string_view kind, std::size_t count = 1, std::chrono::milliseconds limit = 20s) {
    return wait_until(
        [&](const std::vector<Json>& events) {
          std::size_t n = 0;
          for (const auto& e : events) n += e["kind"] == kind ? 1 : 0;
          return n >= count;
        },
        limit);
  }
  bool wait_for_exit(std::chrono::milliseconds limit = 30s) { return wait_for_kind("exit", 1, limit); }

  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events as compact JSON texts.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.dump());
    return out;
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e["kind"].get<std::string>());
    return out;
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
  bool open_ = true;
};

inline const char* kEndpoint = "https://cloud.example.com/functions/v1/mcp";
inline const char* kToken = "vexlor_pat_0123456789abcdef";

class FakeAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = tmp_.path() / "bin";
    std::filesystem::create_directories(bin_);
    for (const char* vault : {"main", "extra"}) std::filesystem::create_directories(tmp_.path() / "vaults" / vault);
    // Set before any thread of the runtime exists; git stays reachable.
    std::filesystem::create_symlink(GIT_PROGRAM, bin_ / "git");
    ::setenv("PATH", bin_.c_str(), 1);
    // The main vault is a clone of an https remote: the run binds its git
    // token to that host.
    ASSERT_TRUE(process::run_git(vault("main"), {"init", "-q"}, process::kGitTimeout));
    ASSERT_TRUE(process::run_git(vault("main"), {"remote", "add", "origin", "https://github.com/o/main.git"},
                                 process::kGitTimeout));
    runtime_ = std::make_unique<Runtime>(2);
    services_.runtime = runtime_.get();
    services_.resolve_vault_dir = [root = tmp_.path() / "vaults"](std::string_view name) -> Result<std::filesystem::path> {
      if (!std::filesystem::is_directory(root / name)) return fail(AppError::message("vault not found: " + std::string(name)));
      return root / name;
    };
  }

  void TearDown() override { runtime_.reset(); }

  // Puts `npx` (with `node`) or `bun` on the PATH, running the fake agent
  // with `script`.
  void install_runner(const Json& script, const std::string& runner = "npx") {
    const auto script_path = tmp_.write("script.json", script.dump());
    const std::string stub = "#!/bin/sh\nFAKE_ACP_SCRIPT='" + script_path.string() + "' FAKE_ACP_LOG='" + log_path().string() +
                             "' exec '" + std::string(NODE_PROGRAM) + "' '" + std::string(FAKE_ACP_AGENT) + "' \"$@\"\n";
    tmp_.write("bin/" + runner, stub, true);
    if (runner == "npx") std::filesystem::create_symlink(NODE_PROGRAM, bin_ / "node");
  }
  void install_claude() { tmp_.write("bin/claude", "#!/bin/sh\nexit 0\n", true); }

  std::filesystem::path log_path() const { return tmp_.path() / "agent.log"; }
  std::filesystem::path vault(const char* name) const { return tmp_.path() / "vaults" / name; }

  // The fake agent's log: its start record and the lines it received.
  std::vector<Json> agent_log() const {
    std::vector<Json> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<Json> received(std::string_view method) const {
    std::vector<Json> out;
    for (const auto& entry : agent_log()) {
      if (!entry.contains("recv")) continue;
      Json message = Json::parse(entry["recv"].get<std::string>());
      if (message.value("method", "") == method) out.push_back(message);
    }
    return out;
  }
  std::vector<Json> logged(const char* key) const {
    std::vector<Json> out;
    for (const auto& entry : agent_log()) {
      if (entry.contains(key)) out.push_back(entry[key]);
    }
    return out;
  }

  StartRequest request(std::string run_id, std::shared_ptr<RecordingChannel> channel) const {
    StartRequest r;
    r.run_id = std::move(run_id);
    r.vault_name = "main";
    r.agent = "codex";
    r.mcp_endpoint = kEndpoint;
    r.mcp_token = kToken;
    r.on_event = std::move(channel);
    return r;
  }
  StartRequest chat(std::string run_id, std::shared_ptr<RecordingChannel> channel) const {
    return request(std::move(run_id), std::move(channel));
  }
  StartRequest run(std::string run_id, std::shared_ptr<RecordingChannel> channel, std::string prompt,
                   bool unattended) const {
    auto r = request(std::move(run_id), std::move(channel));
    r.prompt = std::move(prompt);
    r.unattended = unattended;
    r.interactive = false;
    return r;
  }

  Status start(StartRequest r) {
    return asio::co_spawn(runtime_->executor(), start_agent(services_, std::move(r)), asio::use_future).get();
  }

  bool registered(const std::string& run_id) {
    auto runs = services_.registry.runs->lock();
    return runs && (*runs)->contains(run_id);
  }
  // Waits until the run has left the registry.
  bool wait_removed(const std::string& run_id) {
    for (int i = 0; i < 500; ++i) {
      if (!registered(run_id)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  vexlor::testing::TempDir tmp_;
  std::filesystem::path bin_;
  std::unique_ptr<Runtime> runtime_;
  AgentServices services_;
};

}  // namespace vexlor::agent_run::testing
