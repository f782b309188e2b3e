#include "lib/managed_states.hpp"

namespace vexlor::lib {

const std::array<ManagedStateSlot, 4>& managed_state_slots() {
  static const std::array<ManagedStateSlot, 4> slots = {{
      {"AgentRuns", nullptr},           // src/agent_run
      {"LocalMcpState", nullptr},       // src/local_mcp
      {"SystemAudioState", nullptr},    // src/lib system_audio
      {"MeetingPromptState", nullptr},  // src/lib meeting_prompt
  }};
  return slots;
}

}  // namespace vexlor::lib
