// Process entry of the desktop app.

#include "lib/commands/command_table.hpp"
#include "lib/startup.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/permissions.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
  vexlor::lib::RunOptions options;
  options.args.assign(argv, argv + argc);
  vexlor::shell::gtk::Options gtk_options;
  // Test runs only: generated capture devices in place of the real ones.
  gtk_options.mock_capture_devices = vexlor::shell::mock_capture_requested(std::getenv(vexlor::shell::kMockCaptureEnv));
  options.make_backend = [gtk_options] { return vexlor::shell::gtk::make_backend(gtk_options); };
  options.assets = &vexlor::config::embedded_assets();
  options.handle_invoke = vexlor::commands::make_invoke_handler();
  vexlor::lib::run(std::move(options));
}
