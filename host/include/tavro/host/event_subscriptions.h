// The page's event subscriptions, as the host sees them, and the opened
// documents that were announced while no subscription could hear them.
//
// A document that launches the application is announced before the page has
// loaded, let alone subscribed to `tavro://open-file`. Its path is held here,
// in memory only, and handed to the first subscription to that event, which
// so receives it as if it had been listening. Paths announced while a
// subscription exists reach it live and are not held. Only opened documents
// are held; every other event reaches whoever listens at the time.
//
// Used on the main thread only, like the bridge whose calls it follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/commands.h"

namespace tavro::host {

class EventSubscriptions {
 public:
  // How many opened documents are held at most; beyond it the oldest goes.
  static constexpr std::size_t kHeldDocuments = 16;

  // The page subscribed to `event` under `id`. Answers the payloads that are
  // due to this subscription at once: for the first subscription to
  // `tavro://open-file` the held documents, oldest first, which are then held
  // no longer; otherwise none.
  std::vector<Json> subscribe(std::int64_t id, std::string_view event);
  // Ends one subscription; an unknown id is ignored.
  void unsubscribe(std::int64_t id);
  // Another document replaced the page: none of its subscriptions exists any
  // more. Held documents stay held.
  void page_replaced();

  // The host announces `event` to the page: an opened document that no
  // subscription hears is held.
  void announced(std::string_view event, const Json& payload);

 private:
  // Whether any subscription to `event` exists.
  bool listened(std::string_view event) const;

  std::map<std::int64_t, std::string> events_;  // subscription id -> event name
  std::deque<Json> held_;
};

}  // namespace tavro::host
