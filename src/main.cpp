// Process entry of the desktop app.

#include "lib/startup.hpp"
#include "shell/gtk/backend.hpp"

int main(int argc, char** argv) {
  vexlor::lib::RunOptions options;
  options.args.assign(argv, argv + argc);
  options.make_backend = [] { return vexlor::shell::gtk::make_backend({}); };
  options.assets = &vexlor::config::embedded_assets();
  // The command table installs its handler here; until then every command
  // answers "Command {name} not found".
  options.handle_invoke = nullptr;
  vexlor::lib::run(std::move(options));
}
