// The test build of the desktop app: the real shell with the fixture page and
// the test commands.

#include "lib/startup.hpp"
#include "shell/gtk/backend.hpp"
#include "test_handler.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
  vexlor::lib::RunOptions options;
  options.args.assign(argv, argv + argc);
  vexlor::shell::gtk::Options gtk_options;
  gtk_options.report_first_paint = std::getenv("VEXLOR_REPORT_FIRST_PAINT") != nullptr;
  options.make_backend = [gtk_options] { return vexlor::shell::gtk::make_backend(gtk_options); };
  options.assets = &vexlor::config::embedded_assets();
  options.handle_invoke = vexlor::testing::handle_test_command;
  vexlor::lib::run(std::move(options));
}
