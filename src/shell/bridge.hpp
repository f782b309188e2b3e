#pragma once
// The page side of the native <-> page protocol.
//
// `window.__VEXLOR__` (frozen, top frame of the app's origin only) sends each
// call as one JSON text {"id":N,"cmd":"name","args":{...}}. It does not post it
// itself: it dispatches a DOM event that a relay script of an isolated script
// world picks up and posts to the native message handler. Only the relay's
// world can reach that handler, so frames of other origins, which cannot
// dispatch events on the top document, cannot send commands.
//
// Native -> page: batches (a JSON array text) of {"id","ok"|"err"},
// {"event","payload"} and {"channel","message"} records, handed to
// `__VEXLOR__.__receive(batch, texts)` as function arguments. A long reply
// text may come as {"id","okText":true}: its value is the next of `texts`.

#include "shell/command.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vexlor::shell {

inline constexpr std::string_view kBridgeWorld = "vexlor-bridge";
inline constexpr std::string_view kMessageHandler = "vexlor";

std::string bridge_main_script(std::string_view origin, std::string_view window_label);
std::string bridge_relay_script(std::string_view origin);

struct PageCall {
  Json id;
  std::string cmd;
  Json args = Json::object();
};

// Parses one page message; nothing when it is not a well-formed call.
std::optional<PageCall> parse_page_call(std::string_view text);

// Whether `uri` is a page of `origin` ("vexlor-app://localhost").
bool is_app_page(std::string_view uri, std::string_view origin);

}  // namespace vexlor::shell
