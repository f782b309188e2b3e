#pragma once
// A front-end channel passed as a command argument: the native half sends it a
// stream of JSON messages that arrive in order. `send` fails (returns false)
// only when the front end's side is gone.

#include <nlohmann/json.hpp>

#include <memory>

namespace vexlor {

class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool send(const nlohmann::ordered_json& message) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace vexlor
