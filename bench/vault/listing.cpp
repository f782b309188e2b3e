// list_doc_entries on a vault of 10,000 Markdown files (4 KB each) against the
// floor of `git ls-files -z` plus reading the same files, in the same run.
#include "bench_git.hpp"
#include "stats.hpp"
#include "vault/listing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace vexlor::bench;
using Clock = std::chrono::steady_clock;

std::string list_files(const fs::path& vault) {
  return plain_git(vault, {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", "docs"});
}

// Opens the file by path, stats it and reads it into `into` (not cleared first).
std::size_t read_file(const fs::path& file, std::string& into) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  ::fstat(fd, &st);
  into.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* buf, std::size_t size) {
    return static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, buf, size)));
  });
  ::close(fd);
  return into.size();
}

template <class F>
void each_path(const std::string& list, F&& f) {
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find('\0', start);
    f(std::string_view(list).substr(start, end - start));
    start = end + 1;
  }
}

// The floor: git's list, then each file read and kept, as a listing that
// answers every body must.
std::size_t floor_listing(const fs::path& vault) {
  std::vector<std::string> bodies;
  std::size_t bytes = 0;
  each_path(list_files(vault), [&](std::string_view p) {
    bytes += read_file(vault / p, bodies.emplace_back());
  });
  return bytes;
}

// Lower still: every file read into one reused buffer, nothing kept.
std::size_t reuse_floor_listing(const fs::path& vault) {
  std::string body;
  std::size_t bytes = 0;
  each_path(list_files(vault), [&](std::string_view p) { bytes += read_file(vault / p, body); });
  return bytes;
}

}  // namespace

int main() {
  constexpr int kFolders = 100;
  constexpr int kPerFolder = 100;
  constexpr int kRuns = 30;
  Scratch scratch;
  const fs::path app = scratch.root() / "app";
  const fs::path vault = app / "vaults" / "bench";
  std::string text;
  while (text.size() < 4096) text += "Line of a generated document, with some words to read. ";
  text.resize(4095);
  text += '\n';
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = vault / "docs" / ("folder-" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kPerFolder; ++i) std::ofstream(folder / ("note-" + std::to_string(i) + ".md")) << text;
  }
  plain_git(vault, {"init", "-q"});
  plain_git(vault, {"add", "-A"});
  plain_git(vault, {"commit", "-q", "-m", "generated"});

  std::vector<double> ours, floor, reuse;
  for (int run = 0; run < kRuns + 2; ++run) {
    auto t0 = Clock::now();
    auto entries = vexlor::vault::list_doc_entries_blocking(app, "bench");
    const double ours_us = std::chrono::duration_cast<Micros>(Clock::now() - t0).count();
    if (!entries || entries->size() != static_cast<std::size_t>(kFolders * kPerFolder)) {
      std::fprintf(stderr, "listing failed\n");
      return 1;
    }
    t0 = Clock::now();
    const std::size_t bytes = floor_listing(vault);
    const double floor_us = std::chrono::duration_cast<Micros>(Clock::now() - t0).count();
    t0 = Clock::now();
    const std::size_t reused = reuse_floor_listing(vault);
    const double reuse_us = std::chrono::duration_cast<Micros>(Clock::now() - t0).count();
    if (bytes != text.size() * kFolders * kPerFolder || reused != bytes) return 1;
    if (run < 2) continue;  // warm-up
    ours.push_back(ours_us);
    floor.push_back(floor_us);
    reuse.push_back(reuse_us);
  }
  print_row("list_doc_entries (10k x 4 KB) vs ls-files+read", ours, floor);
  std::printf("goal: p50 ratio <= 1.3x\n");
  print_row("  (same, against one reused read buffer)", ours, reuse);
  return 0;
}
