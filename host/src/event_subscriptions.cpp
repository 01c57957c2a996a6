#include "tavro/host/event_subscriptions.h"

#include <algorithm>
#include <iterator>

#include "tavro/host/open_requests.h"

namespace tavro::host {

std::vector<Json> EventSubscriptions::subscribe(std::int64_t id, std::string_view event) {
  events_[id] = std::string(event);
  // Documents are held only while nobody listens, so a subscription that
  // finds any is the first since they were announced.
  if (event != kOpenFileEvent) return {};
  std::vector<Json> due(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
  held_.clear();
  return due;
}

void EventSubscriptions::unsubscribe(std::int64_t id) { events_.erase(id); }

void EventSubscriptions::page_replaced() { events_.clear(); }

bool EventSubscriptions::listened(std::string_view event) const {
  return std::any_of(events_.begin(), events_.end(), [&](const auto& entry) { return entry.second == event; });
}

void EventSubscriptions::announced(std::string_view event, const Json& payload) {
  if (event != kOpenFileEvent || listened(event)) return;
  if (held_.size() == kHeldDocuments) held_.pop_front();
  held_.push_back(payload);
}

}  // namespace tavro::host
