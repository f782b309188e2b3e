// Agent runs against the fake ACP agent: how fast streamed updates reach the
// event channel (and whether rate and memory stay flat over 100,000 chunks),
// and the round trip of a permission answer. Baselines, measured in the same
// run with the same Node: the raw line throughput of a pipe from Node, and a
// raw line echo through Node.
#include "agent_run/run.hpp"
#include "process/runner.hpp"
#include "bench/stats.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vexlor;
using namespace vexlor::agent_run;
using Clock = std::chrono::steady_clock;

namespace {

// A multiple of kWindow, so the last window closes on the last update: 100,000 / 10,000 gives 10
// windows.
constexpr int kChunks = 100000;
constexpr int kWindow = 10000;
constexpr int kPermissions = 300;

// The kernel's line reads like "VmRSS:    5120 kB". Skipping the 6 characters of the label leaves
// strtol the padding, which it skips, and the number, where it stops at the space before the unit.
// Without such a line the answer is 0.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Counts events and lets the bench thread wait for the next one of a kind.
class CountingChannel : public Channel {
 public:
  bool send(const Json& message) override {
    // The time is taken before the lock, so a wait for the mutex does not count as delivery time.
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    const std::string kind = message["kind"].get<std::string>();
    if (kind == "session_update") {
      if (++updates_ == 1) first_update_ = now;
      // Reading /proc happens under the lock and on the sender's path, but only once per 10,000
      // updates, so it hardly weighs on the rate.
      if (updates_ % kWindow == 0) window_ends_.push_back({now, rss_kib()});
    }
    last_kind_ = kind;
    last_at_ = now;
    // There is one slot: a second request that came before the bench took the first id would
    // overwrite it.
    if (kind == "permission_request") pending_id_ = message["id"].get<std::string>();
    if (kind == "exit") exited_ = true;
    ++events_;
    changed_.notify_all();
    return true;
  }
  template <class Pred>
  void wait(Pred pred) {
    // The predicate runs with mutex_ held, so it may read the fields but must not lock again.
    // There is no time limit, so a predicate has to cover every outcome the caller wants to wake
    // up for.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pred(*this); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  long updates_ = 0;
  long events_ = 0;
  std::string last_kind_;
  Clock::time_point last_at_;
  Clock::time_point first_update_;
  std::string pending_id_;
  bool exited_ = false;
  // Arrival time of each 10,000th update, with the resident memory in KiB at that moment.
  std::vector<std::pair<Clock::time_point, long>> window_ends_;
};

struct Env {
  fs::path dir;
  Env() {
    std::string tmpl = (fs::temp_directory_path() / "vexlor-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "vault");
    // main sets PATH to bin alone, so node can be found by name only through this link.
    fs::create_symlink(NODE_PROGRAM, dir / "bin" / "node");
  }
  ~Env() { fs::remove_all(dir); }
  void script(const Json& s) const {
    std::ofstream(dir / "script.json") << s.dump();
    std::ofstream(dir / "bin" / "npx") << "#!/bin/sh\nFAKE_ACP_SCRIPT='" << (dir / "script.json").string() << "' exec '"
                                       << NODE_PROGRAM << "' '" << FAKE_ACP_AGENT << "' \"$@\"\n";
    // A file created by ofstream has no execute bit, and npx could not be started without one.
    fs::permissions(dir / "bin" / "npx", fs::perms(0755));
  }
};

StartRequest request(const std::string& id, ChannelPtr channel) {
  StartRequest r;
  r.run_id = id;
  r.vault_name = "vault";
  r.prompt = "go";
  r.agent = "codex";
  r.mcp_endpoint = "https://x.example.com/functions/v1/mcp";
  r.mcp_token = "vexlor_pat_bench000000";
  r.on_event = std::move(channel);
  r.interactive = false;
  return r;
}

// Owns the process and its three pipe ends. A copy would close the same descriptors twice, so keep
// each instance where it was made.
struct NodeChild {
  process::Child child;
  explicit NodeChild(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    process::ProcessDescription d;
    d.program = NODE_PROGRAM;
    d.args = std::move(args);
    d.env = std::move(env);
    child = process::spawn(d, /*pipe_stdin=*/true).value();
  }
  ~NodeChild() {
    ::close(child.stdin_fd);
    ::close(child.stdout_fd);
    ::close(child.stderr_fd);
    // The kill has to come before waitpid, which blocks until the child has ended and then reaps
    // it, leaving no zombie behind.
    process::kill_group(child.pid);
    ::waitpid(child.pid, nullptr, 0);
  }
  void write(const std::string& text) const {
    if (::write(child.stdin_fd, text.data(), text.size()) < 0) std::exit(1);
  }
};

// Lines per second that the same fake agent streams into a pipe read by a
// plain loop that only counts lines.
double baseline_lines_per_second(const fs::path& script) {
  NodeChild node({FAKE_ACP_AGENT}, {{"FAKE_ACP_SCRIPT", script.string()}});
  // All three requests go out in one write without waiting for replies; the agent finds them
  // queued in the pipe.
  node.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
             "\n"
             R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{}})"
             "\n"
             R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{}})"
             "\n");
  std::vector<char> buf(65536);
  long lines = 0;
  Clock::time_point first{};
  Clock::time_point last{};
  while (lines < kChunks + 3) {
    const ssize_t n = ::read(node.child.stdout_fd, buf.data(), buf.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[static_cast<std::size_t>(i)] != '\n') continue;
      if (++lines == 3) first = Clock::now();  // the first update
    }
    last = Clock::now();
  }
  // 100,000 updates have 99,999 gaps between them; main uses the same count for the run's own
  // rate, so the two can be divided.
  return static_cast<double>(kChunks - 1) / std::chrono::duration<double>(last - first).count();
}

// Raw round trip of one line through a Node echo process.
std::vector<double> baseline_echo_round_trips() {
  NodeChild node({"-e",
                  "let b='';process.stdin.on('data',d=>{b+=d;let i;while((i=b.indexOf('\\n'))>=0){"
                  "process.stdout.write(b.slice(0,i+1));b=b.slice(i+1);}})"});
  std::vector<double> samples;
  // Shaped like the reply to a permission request, so the echo carries a line of a realistic size.
  const std::string line = R"({"jsonrpc":"2.0","id":1,"result":{"outcome":{"outcome":"selected","optionId":"a"}}})"
                           "\n";
  char buf[4096];
  // The first 20 rounds are warm-up and are dropped below, which leaves 300 samples out of 320.
  for (int i = 0; i < kPermissions + 20; ++i) {
    const auto t0 = Clock::now();
    node.write(line);
    std::size_t got = 0;
    // A pipe may hand the line over in pieces. Only one line is under way at a time, so counting
    // bytes is enough to know that it is back.
    while (got < line.size()) {
      const ssize_t n = ::read(node.child.stdout_fd, buf, sizeof buf);
      if (n <= 0) return samples;
      got += static_cast<std::size_t>(n);
    }
    if (i >= 20) samples.push_back(bench::Micros(Clock::now() - t0).count());
  }
  return samples;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Declared before the runtime and so destroyed after it: the directory is still there while the
  // runtime shuts down.
  Env env;
  ::setenv("PATH", (env.dir / "bin").c_str(), 1);
  Runtime runtime(2);
  AgentServices services;
  services.runtime = &runtime;
  // Ignores the vault name, since every run here works in the same directory.
  services.resolve_vault_dir = [&](std::string_view) -> Result<fs::path> { return env.dir / "vault"; };
  const auto start = [&](StartRequest r) {
    // The coroutine runs on the runtime's threads while this thread blocks in get(). Called from
    // one of those threads, it could wait for itself.
    auto started = asio::co_spawn(runtime.executor(), start_agent(services, std::move(r)), asio::use_future).get();
    if (!started) {
      std::fprintf(stderr, "start failed: %s\n", started.error().display().c_str());
      std::exit(1);
    }
  };

  // 1. Streaming.
  {
    Json script;
    // One turn with a single step, which streams all the chunks with the text "x".
    script["turns"] = Json::array({{{"steps", Json::array({{{"chunks", kChunks}, {"text", "x"}}})}}});
    env.script(script);
    auto channel = std::make_shared<CountingChannel>();
    const long rss_before = rss_kib();
    const auto t0 = Clock::now();
    start(request("stream", channel));
    channel->wait([](CountingChannel& c) { return c.exited_; });
    // Runs after the exit event, so it does not compete with the measured run, and reuses the
    // script file that is still on disk.
    const double base = baseline_lines_per_second(env.dir / "script.json");
    std::printf("streaming %d chunks through the run\n", kChunks);
    // The first window is timed from before the start of the run and includes the agent's
    // start-up. That is why the comparison below takes rates[1], the second window, as its
    // reference.
    auto prev = t0;
    std::vector<double> rates;
    for (std::size_t i = 0; i < channel->window_ends_.size(); ++i) {
      const auto [at, rss] = channel->window_ends_[i];
      const double secs = std::chrono::duration<double>(at - prev).count();
      rates.push_back(kWindow / secs);
      std::printf("  events %6zu: %9.0f events/s  rss %6ld KiB (+%ld)\n", (i + 1) * kWindow, rates.back(), rss,
                  rss - rss_before);
      prev = at;
    }
    const double total =
        std::chrono::duration<double>(channel->window_ends_.back().first - channel->first_update_).count();
    // Timed from the first update rather than from t0, so start-up is left out, as in the raw
    // baseline.
    const double ours = (kChunks - 1) / total;
    std::printf("  first to last update: %.0f events/s; the agent's own output read raw: %.0f lines/s; ratio %.2fx\n",
                ours, base, ours / base);
    if (rates.size() >= 4) {
      std::printf("  rate of last window vs second window: %.2fx; rss growth over the last half: %ld KiB\n",
                  rates.back() / rates[1],
                  channel->window_ends_.back().second - channel->window_ends_[rates.size() / 2].second);
    }
  }

  // 2. Permission round trips: answer, then the agent's next update.
  {
    Json steps = Json::array();
    // Each step asks for permission and, once answered, sends the update under "then", whose
    // arrival ends the round trip.
    for (int i = 0; i < kPermissions + 20; ++i) {
      Json call = {{"toolCallId", "t" + std::to_string(i)}, {"title", "Bash"}, {"rawInput", {{"command", "make"}}}};
      call["_meta"] = {{"claudeCode", {{"toolName", "Bash"}}}};
      steps.push_back({{"permission", {{"toolCall", call},
                                       {"options", Json::array({{{"optionId", "a"}, {"name", "Allow"}, {"kind", "allow_once"}}})}}},
                       {"then", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "ok"}}}}}});
    }
    Json script;
    script["turns"] = Json::array({{{"steps", steps}}});
    env.script(script);
    auto channel = std::make_shared<CountingChannel>();
    start(request("perm", channel));
    std::vector<double> ours;
    for (int i = 0; i < kPermissions + 20; ++i) {
      std::string id;
      // Also wakes on exit, or a run that ended early would leave this waiting forever; the id is
      // then empty and the loop ends.
      channel->wait([&](CountingChannel& c) { return !c.pending_id_.empty() || c.exited_; });
      long updates_before = 0;
      {
        std::lock_guard lock(channel->mutex_);
        // Taking the id and emptying the slot under one lock keeps the next round from answering
        // the same request again.
        id = std::exchange(channel->pending_id_, "");
        // Read before the answer goes out. Read afterwards, the count could already include the
        // update it triggers, and the wait below would miss it.
        updates_before = channel->updates_;
      }
      if (id.empty()) break;
      const auto t0 = Clock::now();
      // The run id must be the one passed to request() above, and "a" the optionId offered in the
      // script.
      if (!answer_permission(services.registry, "perm", id, "a")) break;
      channel->wait([&](CountingChannel& c) { return c.updates_ > updates_before; });
      if (i >= 20) ours.push_back(bench::Micros(channel->last_at_ - t0).count());
    }
    channel->wait([](CountingChannel& c) { return c.exited_; });
    bench::print_row("permission answer round trip", ours, baseline_echo_round_trips());
  }
  return 0;
}
