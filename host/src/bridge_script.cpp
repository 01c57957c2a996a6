/*
 * Builds the JavaScript injected into pages. It installs a frozen, non-enumerable
 * window.__TAVRO_HOST__ offering invoke, listen and emit, each of which posts a message carrying
 * the token to the "tavro" WebKit message handler. The host pushes events back through two hidden
 * functions: __deliver sends to every listener of an event name, and __deliverTo sends to one
 * subscription id. __deliverTo keeps payloads for an id that listen has not yet recorded and
 * replays them once the id arrives. The script does nothing when the handler is absent or the
 * bridge already exists, and bridge_script fills the token into the template.
 */
#include <string>
#include <string_view>

#include "tavro/host/host.h"

namespace tavro::host {
namespace {

// The bridge keeps its message channel and token in a closure, so page
// scripts cannot replace them, and frames of other origins (which cannot see
// the token) are refused by the host.
constexpr std::string_view kBridge = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tavro;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__TAVRO_HOST__')) return;
  const token = '@TOKEN@';
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  // Events the host sent to one subscription before `listen` learnt its id.
  const early = new Map();

  const invoke = (command, args) =>
    post({ token, command: String(command), args: args === undefined ? {} : args });

  const call = (entry, id, event, payload) => {
    try {
      entry.handler({ event, id, payload });
    } catch (error) {
      console.error(error);
    }
  };

  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('The event handler must be a function');
    const id = await invoke('event.listen', { event: String(event) });
    const entry = { event: String(event), handler };
    listeners.set(id, entry);
    const due = early.get(id) || [];
    early.delete(id);
    for (const payload of due) call(entry, id, entry.event, payload);
    return async () => {
      if (!listeners.delete(id)) return;
      await invoke('event.unlisten', { event: String(event), id });
    };
  };

  const deliver = (event, payload) => {
    for (const [id, entry] of listeners) if (entry.event === event) call(entry, id, event, payload);
  };

  // The host answers a subscription and may send it events at once; which of
  // the two the page sees first is not fixed.
  const deliverTo = (id, event, payload) => {
    const entry = listeners.get(id);
    if (entry) {
      if (entry.event === event) call(entry, id, event, payload);
      return;
    }
    if (!early.has(id)) early.set(id, []);
    early.get(id).push(payload);
  };

  const bridge = { invoke, listen, emit: (event, payload) => invoke('event.emit', { event, payload }) };
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(bridge, '__deliverTo', { value: deliverTo });
  Object.freeze(bridge);
  Object.defineProperty(window, '__TAVRO_HOST__', { value: bridge, enumerable: false });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string script(kBridge);
  const std::string marker = "@TOKEN@";
  // The template holds the marker exactly once, inside single quotes, and the token is inserted
  // there as is. Only the first occurrence is replaced, and std::string::replace throws if find
  // returns npos.
  script.replace(script.find(marker), marker.size(), token);
  return script;
}

}  // namespace tavro::host
