// sync_vault with nothing to commit and nothing to pull, against the same git
// commands run back to back, in the same run.
#include "bench_git.hpp"
#include "stats.hpp"
#include "vault/sync.hpp"

#include <chrono>

int main() {
  using namespace vexlor::bench;
  using Clock = std::chrono::steady_clock;
  // The loop runs two more times than this: runs 0 and 1 are dropped as warm-up, which leaves 40
  // samples a side.
  constexpr int kRuns = 40;
  Scratch scratch;
  const fs::path app = scratch.root() / "app";
  const fs::path remote = scratch.root() / "remote.git";
  const fs::path vault = app / "vaults" / "bench";
  // The remote is a bare repository in the scratch folder, so pulls measure git itself and no
  // network.
  plain_git(scratch.root(), {"init", "-q", "--bare", remote.string()});
  // plain_git changes into its `cwd` before git starts, so the folder must exist before the clone
  // runs there.
  fs::create_directories(vault.parent_path());
  plain_git(vault.parent_path(), {"clone", "-q", remote.string(), "bench"});
  fs::create_directories(vault / "docs");
  std::ofstream(vault / "docs" / "a.md") << "# A\n";
  plain_git(vault, {"add", "-A"});
  plain_git(vault, {"commit", "-q", "-m", "first"});
  // The push creates origin/main, which the next command names as upstream. Without an upstream,
  // the timed pull and `@{u}` would fail and end the program.
  plain_git(vault, {"push", "-q", "origin", "HEAD"});
  plain_git(vault, {"branch", "-q", "--set-upstream-to=origin/main"});

  std::vector<double> ours, floor;
  for (int run = 0; run < kRuns + 2; ++run) {
    auto t0 = Clock::now();
    auto r = vexlor::vault::sync_vault_blocking(app, "bench", "sync");
    const double ours_us = std::chrono::duration_cast<Micros>(Clock::now() - t0).count();
    // This loop pushes nothing to the remote, so a pull that brought something in means the wrong
    // case was timed.
    if (!r || r->pulled) {
      std::fprintf(stderr, "sync failed: %s\n", r ? "pulled" : r.error().display().c_str());
      return 1;
    }
    t0 = Clock::now();
    plain_git(vault, {"status", "--porcelain"});
    plain_git(vault, {"config", "--get", "remote.origin.url"});
    plain_git(vault, {"rev-parse", "HEAD"});
    plain_git(vault, {"pull", "--rebase", "--autostash"});
    plain_git(vault, {"rev-parse", "HEAD"});
    plain_git(vault, {"rev-list", "--count", "@{u}..HEAD"});
    const double floor_us = std::chrono::duration_cast<Micros>(Clock::now() - t0).count();
    if (run < 2) continue;
    ours.push_back(ours_us);
    floor.push_back(floor_us);
  }
  print_row("sync_vault (clean) vs the same git commands", ours, floor);
  std::printf("goal: p50 ratio <= 1.2x\n");
  return 0;
}
