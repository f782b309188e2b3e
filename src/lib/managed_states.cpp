/*
 * Pairs each state's name with a routine that puts a default-constructed object into the registry.
 */
#include "lib/managed_states.hpp"

#include "agent_run/registry.hpp"
#include "lib/meeting_prompt/meeting_prompt.hpp"
#include "lib/system_audio/system_audio.hpp"
#include "local_mcp/state.hpp"

namespace vexlor::lib {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The lambdas capture nothing, which lets them convert to the slot's plain function pointer.
const std::array<ManagedStateSlot, 4>& managed_state_slots() {
  static const std::array<ManagedStateSlot, 4> slots = {{
      {"AgentRuns", [](shell::StateRegistry& r) { place_default<agent_run::AgentRuns>(r, "AgentRuns"); }},
      {"LocalMcpState", [](shell::StateRegistry& r) { place_default<local_mcp::LocalMcpState>(r, "LocalMcpState"); }},
      {"SystemAudioState",
       [](shell::StateRegistry& r) { place_default<system_audio::SystemAudioState>(r, "SystemAudioState"); }},
      {"MeetingPromptState",
       [](shell::StateRegistry& r) { place_default<meeting_prompt::MeetingPromptState>(r, "MeetingPromptState"); }},
  }};
  return slots;
}

}  // namespace vexlor::lib
