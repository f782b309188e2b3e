/*
 * Builds the two scripts a window injects and checks what comes back from them. The script
 * templates hold placeholders that the builder functions fill by plain text substitution, with the
 * origin quoted as a JSON string so that it is a valid script literal. A call then passes from the
 * main script through a DOM event and the relay to native code, where the message text is parsed
 * into a `PageCall`. Both scripts and the native parser must agree on the event name and the
 * message fields.
 */
#include "shell/bridge.hpp"

#include "core/json_depth.hpp"

namespace vexlor::shell {

namespace {

// Dumping through JSON adds the quotes and escapes any quote or backslash inside, so `a"b` becomes
// `"a\"b"`.
std::string quote(std::string_view s) { return Json(std::string(s)).dump(); }

// `invoke` stores its promise under a fresh id before posting, so a reply always finds it, and
// removes it again if the arguments cannot be serialized. In `receive`, the next of `texts` is
// taken before the pending lookup: a reply nobody waits for must still use up its text, or later
// replies would get the wrong one. Listeners are iterated over a copy of the set because a handler
// may unsubscribe while it runs, and an exception in one handler does not stop the others.
constexpr std::string_view kMainScript = R"js((() => {
  const ORIGIN = __ORIGIN__;
  if (window.top !== window || location.origin !== ORIGIN || window.__VEXLOR__) return;
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  let nextId = 1;
  let nextChannel = 1;
  const post = (call) => document.dispatchEvent(new CustomEvent('vexlor:ipc', { detail: JSON.stringify(call) }));
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      pending.delete(id);
      reject(String(e && e.message ? e.message : e));
    }
  });
  const receive = (batch, texts) => {
    let nextText = 0;
    for (const m of JSON.parse(batch)) {
      if (m.id !== undefined) {
        const value = m.okText === true ? texts[nextText++] : m.ok;
        const p = pending.get(m.id);
        if (!p) continue;
        pending.delete(m.id);
        if ('err' in m) p.reject(m.err); else p.resolve(value);
      } else if (m.event !== undefined) {
        const set = listeners.get(m.event);
        if (set) for (const h of [...set]) { try { h(m.payload); } catch (e) { console.error(e); } }
      } else if (m.channel !== undefined) {
        const h = channels.get(m.channel);
        if (h) { try { h(m.message); } catch (e) { console.error(e); } }
      }
    }
  };
  const bridge = Object.freeze({
    windowLabel: __LABEL__,
    invoke,
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handler(payload);
      listeners.get(name).add(entry);
      return Promise.resolve(() => { const s = listeners.get(name); if (s) s.delete(entry); });
    },
    emit(event, payload) {
      return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload })
        .then(() => undefined);
    },
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return Object.freeze({ __channel__: id });
    },
    __receive: receive,
  });
  Object.defineProperty(window, '__VEXLOR__', { value: bridge, writable: false, configurable: false, enumerable: false });
})();)js";

// Takes its handler from its own script world and forwards string details only. It must listen for
// the same event name that the main script dispatches.
constexpr std::string_view kRelayScript = R"js((() => {
  if (window.top !== window || location.origin !== __ORIGIN__) return;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  document.addEventListener('vexlor:ipc', (e) => {
    if (typeof e.detail === 'string') handler.postMessage(e.detail);
  }, true);
})();)js";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

std::string bridge_main_script(std::string_view origin, std::string_view window_label) {
  return replace_all(replace_all(std::string(kMainScript), "__ORIGIN__", quote(origin)), "__LABEL__",
                     quote(window_label));
}

std::string bridge_relay_script(std::string_view origin) {
  return replace_all(replace_all(std::string(kRelayScript), "__ORIGIN__", quote(origin)), "__HANDLER__",
                     std::string(kMessageHandler));
}

// An id must be a whole number, so `1.5` or `"1"` yields nothing. Absent or null `args` leave the
// default empty object, while an array or a string there rejects the entire call.
std::optional<PageCall> parse_page_call(std::string_view text) {
  Json doc = parse_untrusted_json<Json>(text);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto id = doc.find("id");
  const auto cmd = doc.find("cmd");
  if (id == doc.end() || !id->is_number_integer() || cmd == doc.end() || !cmd->is_string()) return std::nullopt;
  PageCall call{*id, cmd->get<std::string>()};
  if (const auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
    if (!args->is_object()) return std::nullopt;
    call.args = std::move(*args);
  }
  return call;
}

bool is_app_page(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

}  // namespace vexlor::shell
