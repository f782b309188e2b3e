/*
 * A test builds an AppHarness, may change its options or backend, calls run once and then reads
 * the backend's log, windows and deliveries. Harness and options share ownership of the backend,
 * so it can still be inspected after run_app has returned. page_messages splits the batches
 * recorded for one view into single JSON messages.
 */
#pragma once
// Runs the real start-up over the headless backend in a private set of XDG
// folders; `script` drives the running app from the event loop.

#include "lib/startup.hpp"
#include "shell/headless/backend.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace vexlor::testing {

using shell::App;
using shell::headless::HeadlessBackend;

class AppHarness {
 public:
  AppHarness() : backend(std::make_shared<HeadlessBackend>()) {
    const auto home = dir.path() / "home";
    const auto run = dir.path() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(run);
    // Replaces the mode with 0700, because the XDG rules want a runtime folder that its owner
    // alone can enter.
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    // Set before run_app starts any thread.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    options.args = {"/usr/bin/vexlor-desktop"};
    options.make_backend = [b = backend]() -> Result<std::shared_ptr<shell::Backend>> { return b; };
    options.trace = [b = backend.get()](std::string_view step) { b->trace(step); };
    options.worker_threads = 2;
  }

  int run(std::function<void(HeadlessBackend&, App&)> script) {
    backend->after_ready = [script = std::move(script)](HeadlessBackend& b) {
      script(b, dynamic_cast<App&>(b.host()));
    };
    // Moves the options out, so a harness is good for one run; changes to them must come before
    // this call.
    return lib::run_app(std::move(options)).code;
  }

  // Log lines after the ready step.
  std::vector<std::string> after_ready_log() const {
    auto log = backend->log_snapshot();
    const auto it = std::find(log.begin(), log.end(), "ready");
    // A log without a ready line gives an empty result, the same as one that ends there.
    return it == log.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, log.end());
  }

  TempDir dir;
  std::shared_ptr<HeadlessBackend> backend;
  lib::RunOptions options;
};

inline std::vector<shell::Json> page_messages(const HeadlessBackend& backend, shell::WebViewId view) {
  std::vector<shell::Json> out;
  for (const auto& [v, batch] : backend.deliveries()) {
    if (v != view) continue;
    // A batch is a JSON array; its messages are appended in delivery order.
    for (auto& m : shell::Json::parse(batch)) out.push_back(m);
  }
  return out;
}

}  // namespace vexlor::testing
