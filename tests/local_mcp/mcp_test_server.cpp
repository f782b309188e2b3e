// Starts the loopback MCP endpoint over the vaults of an application-data
// folder, for end-to-end tests driven from other languages. Prints one JSON
// line {"port":…,"token":…}, then one {"event":…,"payload":…} line per
// application event; ends when its standard input ends.

#include "local_mcp/endpoint.hpp"

#include "local_mcp/vault_access.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

using namespace vexlor;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mcp_test_server APP_DATA_DIR\n");
    return 2;
  }
  const std::filesystem::path app_data = argv[1];
  Runtime runtime(2);
  std::mutex out_mutex;
  local_mcp::ToolServices services;
  services.runtime = &runtime;
  services.vault = local_mcp::vault_store_access(app_data);
  services.emit = [&](std::string_view name, const local_mcp::Json& payload) -> Status {
    local_mcp::Json line = local_mcp::Json::object();
    line["event"] = name;
    line["payload"] = payload;
    std::lock_guard lock(out_mutex);
    std::cout << line.dump() << std::endl;
    return ok();
  };
  services.reveal = [](const std::string&) { return ok(); };
  auto state = std::make_shared<local_mcp::LocalMcpState>();
  auto endpoint = local_mcp::start_endpoint(runtime, state, std::move(services));
  if (!endpoint) {
    std::fprintf(stderr, "%s\n", endpoint.error().display().c_str());
    return 1;
  }
  Result<local_mcp::LocalMcpInfo> info = local_mcp::local_mcp_info(*state);
  for (int i = 0; i < 1000 && !info; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    info = local_mcp::local_mcp_info(*state);
  }
  if (!info) return 1;
  {
    local_mcp::Json line = local_mcp::Json::object();
    line["port"] = info->port;
    line["token"] = info->token;
    std::lock_guard lock(out_mutex);
    std::cout << line.dump() << std::endl;
  }
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  local_mcp::stop_endpoint(*endpoint);
  return 0;
}
