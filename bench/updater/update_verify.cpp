// Checking a 64 MiB update package: our hash-and-verify (BLAKE2b-512 over the
// file, then the two Ed25519 checks) against `minisign -V` on the same file
// and key, measured in the same run.
#include "process/runner.hpp"
#include "stats.hpp"
#include "updater/minisign.hpp"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
namespace minisign = vexlor::updater::minisign;

// Runs in cwd, so callers can pass bare file names. A failure is printed here, and the caller only
// has to stop.
bool tool(const fs::path& cwd, std::vector<std::string> args) {
  const auto r = vexlor::process::run_with_timeout({"minisign", std::move(args), cwd, {}, {}}, seconds(120),
                                                   "minisign", vexlor::process::Wording::Program);
  if (!r) std::fprintf(stderr, "minisign: %s\n", r.error().display().c_str());
  return r.has_value();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
  constexpr int kRuns = 15;
  constexpr std::size_t kSize = 64U << 20;
  std::string tmpl = (fs::temp_directory_path() / "vexlor-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl, so the string holds the real path only after this call.
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir = tmpl;
  // Removes the directory, key included, on every return from main. The error_code overload keeps
  // a failed removal from throwing out of the destructor.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  {
    // The enclosing block closes the file, and so flushes it, before minisign signs it.
    std::ofstream out(dir / "package.bin", std::ios::binary);
    std::string block(1U << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    // 64 copies of the 1 MiB block make up the 64 MiB.
    for (std::size_t i = 0; i < kSize / block.size(); ++i) out << block;
  }
  // -W creates the key without a password, so neither this call nor the signing stops to prompt
  // for one.
  if (!tool(dir, {"-G", "-W", "-p", "key.pub", "-s", "key.sec"}) ||
      !tool(dir, {"-S", "-s", "key.sec", "-m", "package.bin"})) {
    return 1;
  }
  const auto key = minisign::parse_public_key(slurp(dir / "key.pub"));
  // Signing puts the signature beside the file, under its name plus ".minisig".
  const auto signature = minisign::parse_signature(slurp(dir / "package.bin.minisig"));
  if (!key || !signature) return 1;

  std::vector<double> ours, base;
  for (int i = 0; i < kRuns; ++i) {
    // Interleaved, so drift in machine load hits both alike.
    auto t0 = steady_clock::now();
    // The file is read and hashed anew in each round, since minisign also reads it on every call.
    const auto hash = minisign::hash_file(dir / "package.bin");
    if (!hash || !minisign::verify(*key, *signature, *hash)) {
      std::fprintf(stderr, "verification failed\n");
      return 1;
    }
    ours.push_back(duration_cast<vexlor::bench::Micros>(steady_clock::now() - t0).count());

    t0 = steady_clock::now();
    // This side also includes starting a process, which the in-process check does not have to do.
    if (!tool(dir, {"-V", "-q", "-p", "key.pub", "-m", "package.bin"})) return 1;
    base.push_back(duration_cast<vexlor::bench::Micros>(steady_clock::now() - t0).count());
  }
  vexlor::bench::print_row("verify 64 MiB package vs minisign -V", ours, base);
  return 0;
}
