// Spawn-to-exit-detection latency of `true` through run_with_timeout, against
// the floor of a bare posix_spawn + waitpid measured in the same run.
#include "process/locator.hpp"
#include "process/runner.hpp"
#include "stats.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

int main() {
  using namespace std::chrono;
  constexpr int kRuns = 1000;
  const auto true_path = vexlor::process::find_executable("true");
  if (!true_path) {
    std::fprintf(stderr, "no `true` on PATH\n");
    return 1;
  }
  std::vector<double> ours, floor;
  ours.reserve(kRuns);
  floor.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    // Interleave the two so drift in machine load hits both alike.
    auto t0 = steady_clock::now();
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    if (posix_spawn(&pid, true_path->c_str(), nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    floor.push_back(duration_cast<vexlor::bench::Micros>(steady_clock::now() - t0).count());

    t0 = steady_clock::now();
    auto r = vexlor::process::run_with_timeout({*true_path, {}, std::nullopt, {}, {}}, seconds(30), "true",
                                               vexlor::process::Wording::Program);
    if (!r) {
      std::fprintf(stderr, "run failed: %s\n", r.error().display().c_str());
      return 1;
    }
    ours.push_back(duration_cast<vexlor::bench::Micros>(steady_clock::now() - t0).count());
  }
  vexlor::bench::print_row("run_with_timeout(true) vs spawn+waitpid", ours, floor);
  std::printf("goal: p50 ratio <= 1.2x\n");
  return 0;
}
