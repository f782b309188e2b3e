// vexlor-cmd: the application without a display, driven through standard
// input. It places start-up's managed states, runs the setup hook (tray, local
// MCP server) and answers the command table with the headless shell backend.
// Reads one JSON request a line ({"id":N,"cmd":"name","args":{...}}, a
// channel argument written {"__channel__":"name"}) and writes one JSON object
// a line: {"id":N,"ok":value} or {"id":N,"err":"text"} for replies,
// {"channel":"name","message":value} for channel messages and
// {"event":"name","payload":value} for application events. At the end of
// input it waits for every pending reply and for agent runs to end, then
// exits 0.

#include "config/app_context.hpp"
#include "driver.hpp"
#include "lib/commands/command_table.hpp"
#include "lib/managed_states.hpp"
#include "lib/startup.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

int main() {
  using namespace vexlor;
  // As the app does at start: before the runtime's threads exist.
  lib::remove_inherited_api_key();
  lib::raise_open_file_limit();
  tools::PrintingBackend backend(std::cout);
  shell::App app;
  for (const auto& slot : lib::managed_state_slots()) {
    if (slot.place != nullptr) slot.place(app.states());
  }
  app.set_setup_hook(lib::setup_app);
  app.set_window_event_hook(lib::handle_window_event);
  app.set_invoke_handler(commands::make_invoke_handler());
  // The driver serves no pages: its configuration carries no assets.
  static const config::AssetTable no_assets;
  auto context = config::build_app_context(no_assets);
  if (!context) {
    std::cerr << "failed to create the generated configuration: " << context.error().display() << "\n";
    return 101;
  }
  app.build(std::move(*context), backend);

  tools::Session session(app, backend);
  std::thread reader;
  // Input is read only once the windows exist.
  backend.inner().after_ready = [&](shell::headless::HeadlessBackend&) {
    reader = std::thread([&session] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) session.post_line(std::move(line));
      }
      session.post_end_of_input();
    });
  };
  const int code = app.run(lib::handle_run_event);
  if (!reader.joinable()) return code;
  if (code != 0) {
    // The loop ended early (start-up failed): the reader may still be waiting on input.
    std::cout.flush();
    std::_Exit(code);
  }
  reader.join();
  return code;
}
