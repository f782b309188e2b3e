#pragma once
// System-audio capture. This platform offers none: the commands answer that
// it is unsupported and never send anything on the audio channel.

#include "core/app_error.hpp"
#include "core/channel.hpp"

#include <string_view>

namespace vexlor::system_audio {

inline constexpr std::string_view kUnsupported = "native system audio capture is only implemented on macOS";

// Marker state the system-audio commands require; it holds nothing.
struct SystemAudioState {};

inline bool system_audio_supported() { return false; }

// Drops the channel unused and fails: there is no capture here.
inline Status start_system_audio(SystemAudioState& /*state*/, ChannelPtr on_pcm) {
  on_pcm.reset();
  return fail(AppError::other(std::string(kUnsupported)));
}

inline Status stop_system_audio(SystemAudioState& /*state*/) { return ok(); }

}  // namespace vexlor::system_audio
