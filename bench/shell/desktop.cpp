// The desktop shell's figures, each against a baseline measured in the same run:
//  - start to first paint of the app (test build, fixture page) vs. a bare
//    WebKitGTK window loading the same page from a file;
//  - command round trip page -> native -> page over 10,000 calls vs. an
//    in-page MessageChannel round trip, and a 10 MB reply vs. the same bytes
//    handed to the page by one script call outside the command path.
// Without a display it runs itself again under xvfb-run and dbus-run-session.

#include "bench/stats.hpp"
#include "process/runner.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Line {
  double ms;
  std::string text;
};

// Starts `program` and waits for a line beginning with `marker` on its
// stdout or stderr; answers the time to it and the line. The child is killed.
std::optional<Line> time_to_line(const std::string& program, std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env, const std::string& marker,
                                 std::chrono::seconds limit) {
  vexlor::process::ProcessDescription d;
  d.program = program;
  d.args = std::move(args);
  d.env = std::move(env);
  const auto start = Clock::now();
  auto child = vexlor::process::spawn(d, false);
  if (!child) return std::nullopt;
  std::string buf[2];
  std::optional<Line> found;
  while (!found && Clock::now() - start < limit) {
    pollfd fds[2] = {{child->stdout_fd, POLLIN, 0}, {child->stderr_fd, POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2 && !found; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char tmp[65536];
      const ssize_t n = ::read(fds[i].fd, tmp, sizeof tmp);
      if (n <= 0) continue;
      buf[i].append(tmp, static_cast<std::size_t>(n));
      for (std::size_t pos; !found && (pos = buf[i].find('\n')) != std::string::npos;) {
        std::string line = buf[i].substr(0, pos);
        buf[i].erase(0, pos + 1);
        if (line.starts_with(marker)) {
          found = Line{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), line};
        }
      }
    }
  }
  vexlor::process::kill_group(child->pid);
  ::close(child->stdout_fd);
  ::close(child->stderr_fd);
  ::waitpid(child->pid, nullptr, 0);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::vector<const char*> again = {"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--",
                                      argv[0], nullptr};
    ::execvp("xvfb-run", const_cast<char* const*>(again.data()));
    std::perror("xvfb-run");
    return 1;
  }
  (void)argc;
  const fs::path build = fs::path(VEXLOR_BUILD_DIR);
  const std::string app = (build / "vexlor-desktop-test").string();
  const std::string bare = (build / "bench" / "vexlor-bench-bare-webkit").string();
  const std::string page = "file://" + (fs::path(VEXLOR_SOURCE_DIR) / "tests/shell/fixtures/index.html").string();
  const fs::path home = fs::temp_directory_path() / ("vexlor-bench-" + std::to_string(::getpid()));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_RUNTIME_DIR", (home / "run").string()},
      {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
      {"NO_AT_BRIDGE", "1"},
  };
  int status = 0;

  // Start to first paint, alternating so both see the same machine state.
  std::vector<double> ours, base;
  auto app_env = env;
  app_env.emplace_back("VEXLOR_REPORT_FIRST_PAINT", "1");
  app_env.emplace_back("VEXLOR_TEST_MODE", "idle");
  for (int i = 0; i < 11; ++i) {
    auto a = time_to_line(app, {}, app_env, "vexlor: first paint", std::chrono::seconds(30));
    auto b = time_to_line(bare, {page}, env, "vexlor: first paint", std::chrono::seconds(30));
    if (!a || !b) {
      std::printf("first paint: a run did not paint\n");
      status = 1;
      break;
    }
    if (i == 0) continue;  // warm-up
    ours.push_back(a->ms * 1000);
    base.push_back(b->ms * 1000);
  }
  if (!ours.empty()) {
    vexlor::bench::print_row("start to first paint (vs bare WebKitGTK)", ours, base);
    const double ratio = vexlor::bench::percentile(ours, 0.5) / vexlor::bench::percentile(base, 0.5);
    std::printf("  goal <= 1.3x: %s\n", ratio <= 1.3 ? "met" : "not met");
  }

  // Command round trips, measured inside the page.
  auto bench_env = env;
  bench_env.emplace_back("VEXLOR_TEST_MODE", "bench");
  auto line = time_to_line(app, {}, bench_env, "E2E bench ", std::chrono::seconds(300));
  if (!line) {
    std::printf("round trip: no result\n");
    return 1;
  }
  const auto r = nlohmann::json::parse(line->text.substr(std::string("E2E bench ").size()));
  const double p50 = r["p50"], p99 = r["p99"], b50 = r["base50"], b99 = r["base99"];
  std::printf("%-40s p50 %9.1f us (baseline %9.1f, ratio %.2fx)  p99 %9.1f us (baseline %9.1f, ratio %.2fx)\n",
              "command round trip, 10,000 calls", p50 * 1000, b50 * 1000, p50 / b50, p99 * 1000, b99 * 1000,
              p99 / b99);
  const double mean = r["mean"], step = r["clockStep"];
  std::printf("  mean %.1f us per call; timed in groups of 10 calls (page clock step %.1f us)\n", mean * 1000,
              step * 1000);
  std::printf("  goal p50 < 0.5 ms: %s\n", p50 < 0.5 ? "met" : "not met");
  const double big = r["big50"], big_max = r["bigMax"], floor = r["floor50"], floor_max = r["floorMax"];
  std::printf("%-40s p50 %9.1f ms (max %.1f ms); floor p50 %.1f ms (max %.1f ms), ratio %.2fx\n", "10 MB reply", big,
              big_max, floor, floor_max, big / floor);
  std::printf("  floor: the same bytes handed to the page by one script call, outside the command path\n");
  std::printf("  goal <= 1.5x the floor: %s\n", big / floor <= 1.5 ? "met" : "not met");
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}
