#pragma once
// The four managed states that start-up places, in this order: `AgentRuns`,
// `LocalMcpState`, `SystemAudioState`, `MeetingPromptState`. Each slot names
// the routine that places its state in the registry; the modules that own the
// states (agent runs, local MCP server, meeting prompt and system audio) fill
// in their slot. An empty slot places nothing yet.

#include "core/app_error.hpp"
#include "shell/state_registry.hpp"

#include <array>
#include <memory>
#include <string_view>

namespace vexlor::lib {

struct ManagedStateSlot {
  std::string_view name;
  void (*place)(shell::StateRegistry&);  // null until its module provides it
};

// Places `T` default-constructed under its type.
template <class T>
void place_default(shell::StateRegistry& registry, std::string_view name) {
  registry.place(std::make_shared<T>(), std::string(name));
}

const std::array<ManagedStateSlot, 4>& managed_state_slots();

}  // namespace vexlor::lib
