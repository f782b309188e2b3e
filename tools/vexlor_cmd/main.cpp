// vexlor-cmd: drives the command table without a display. Reads one JSON
// request a line on standard input ({"id":N,"cmd":"name","args":{...}}, a
// channel argument written {"__channel__":"name"}) and writes one JSON object
// a line: {"id":N,"ok":value} or {"id":N,"err":"text"} for replies,
// {"channel":"name","message":value} for channel messages and
// {"event":"name","payload":value} for application events. At the end of
// input it waits for every pending reply, then exits 0.

#include "core/app_paths.hpp"
#include "core/runtime.hpp"
#include "lib/commands/command_table.hpp"
#include "driver.hpp"

#include <iostream>
#include <string>
#include <thread>

int main() {
  using namespace vexlor;
  tools::Printer printer(std::cout);
  tools::MainLoop loop;
  tools::HeadlessShell shell(printer, loop);
  meeting_prompt::MeetingPromptState meeting_prompt;
  system_audio::SystemAudioState system_audio;
  Runtime runtime;
  commands::CommandContext context{runtime, app_data_dir(), shell, meeting_prompt, system_audio};
  commands::CommandTable table(runtime, commands::command_table(context));

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      loop.post_request(tools::parse_request_line(line));
    }
    loop.end_of_input();
  });
  loop.run([&](tools::InputLine input) { tools::dispatch_line(table, printer, loop, std::move(input)); });
  reader.join();
  return 0;
}
