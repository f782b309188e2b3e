// Process entry of the desktop app.

#include "lib/commands/command_table.hpp"
#include "lib/startup.hpp"
#include "shell/gtk/backend.hpp"

int main(int argc, char** argv) {
  vexlor::lib::RunOptions options;
  options.args.assign(argv, argv + argc);
  options.make_backend = [] { return vexlor::shell::gtk::make_backend({}); };
  options.assets = &vexlor::config::embedded_assets();
  options.handle_invoke = vexlor::commands::make_invoke_handler();
  vexlor::lib::run(std::move(options));
}
