/*
 * Replays scripted sequences of announcements, subscriptions, unsubscriptions and page
 * replacements against one EventSubscriptions per case. At each subscribe step, the test compares
 * the payloads returned with that step's due list. Together the cases show that open-file
 * announcements are held only while no live subscription to that event exists. Held payloads are
 * handed out once, in announcement order, to the next subscriber of that event, and they survive a
 * page replacement. A separate test checks that only the newest kHeldDocuments paths are kept.
 */
#include "tavro/host/event_subscriptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavro/host/menu.h"
#include "tavro/host/open_requests.h"

namespace tavro::host {
namespace {

// One thing that happens to the subscriptions; a subscription's step names
// what it must be handed at once.
struct Step {
  enum class Kind { Announce, Subscribe, Unsubscribe, ReplacePage } kind;
  // Name of the event the step announces or subscribes to; empty for steps that take none.
  std::string event = {};
  // For an announce step, the path sent as the event's payload.
  std::string payload = {};
  std::int64_t id = 0;
  // Payloads a subscribe step must get back, in order; empty means nothing was held for it.
  std::vector<std::string> due = {};
};

// The path fills payload through aggregate order, since it is the third member.
Step announce(std::string_view event, std::string path) {
  return {Step::Kind::Announce, std::string(event), std::move(path)};
}
Step subscribe(std::int64_t id, std::string_view event, std::vector<std::string> due = {}) {
  return {Step::Kind::Subscribe, std::string(event), "", id, std::move(due)};
}
Step unsubscribe(std::int64_t id) { return {Step::Kind::Unsubscribe, "", "", id}; }
// Takes no event or id, because replacing the page affects every subscription at once.
Step replace_page() { return {Step::Kind::ReplacePage}; }

struct SubscriptionCase {
  const char* name;
  std::vector<Step> steps;
  // Lets gtest print the case name when a case fails, instead of the raw bytes of the struct.
  friend void PrintTo(const SubscriptionCase& c, std::ostream* os) { *os << c.name; }
};

class Subscriptions : public ::testing::TestWithParam<SubscriptionCase> {};

TEST_P(Subscriptions, HoldOpenedDocumentsThatNobodyHeardForTheFirstSubscription) {
  EventSubscriptions subscriptions;
  // All steps go to one instance in order, because each step depends on the state earlier steps
  // left.
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // Tags any failure with the index of the step that caused it.
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.kind) {
      case Step::Kind::Announce: subscriptions.announced(step.event, Json(step.payload)); break;
      case Step::Kind::Subscribe: {
        std::vector<std::string> due;
        // Each returned Json converts to std::string so it can be compared with the expected
        // paths.
        for (const Json& payload : subscriptions.subscribe(step.id, step.event)) due.push_back(payload);
        EXPECT_EQ(due, step.due);
        break;
      }
      case Step::Kind::Unsubscribe: subscriptions.unsubscribe(step.id); break;
      // Ends every subscription without unsubscribe calls, so later announcements are held again,
      // as AReplacedPageHearsNothing expects.
      case Step::Kind::ReplacePage: subscriptions.page_replaced(); break;
    }
  }
}

constexpr std::string_view kOpened = kOpenFileEvent;

// The last argument names each instantiation after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Steps, Subscriptions,
    ::testing::Values(
        SubscriptionCase{"HeldInOrderAndHandedOutOnce",
                         {announce(kOpened, "/d/A.tavro"), announce(kOpened, "/d/B.tavro"),
                          subscribe(1, kOpened, {"/d/A.tavro", "/d/B.tavro"}), subscribe(2, kOpened), unsubscribe(1),
                          unsubscribe(2), subscribe(3, kOpened)}},
        SubscriptionCase{
            "HeardLiveIsNotHeld",
            {subscribe(1, kOpened), announce(kOpened, "/d/A.tavro"), unsubscribe(1), subscribe(2, kOpened)}},
        SubscriptionCase{"HeldAgainOnceTheLastSubscriptionEnded",
                         {subscribe(1, kOpened), subscribe(2, kOpened), unsubscribe(1), announce(kOpened, "/d/A.tavro"),
                          unsubscribe(2), announce(kOpened, "/d/B.tavro"), subscribe(3, kOpened, {"/d/B.tavro"})}},
        SubscriptionCase{"AReplacedPageHearsNothing",
                         {subscribe(1, kOpened), replace_page(), announce(kOpened, "/d/A.tavro"),
                          subscribe(2, kOpened, {"/d/A.tavro"})}},
        SubscriptionCase{"HeldAcrossAReplacedPage",
                         {announce(kOpened, "/d/A.tavro"), replace_page(), subscribe(1, kOpened, {"/d/A.tavro"})}},
        SubscriptionCase{"OtherEventsAreNotHeld",
                         {announce(kDeepLinkEvent, "tavro://auth"), announce(kMenuActionEvent, "file.save"),
                          subscribe(1, kDeepLinkEvent), subscribe(2, kMenuActionEvent), subscribe(3, kOpened)}},
        SubscriptionCase{"SubscriptionsToOtherEventsNeitherHearNorTakeDocuments",
                         {subscribe(1, kDeepLinkEvent), announce(kOpened, "/d/A.tavro"), subscribe(2, kMenuActionEvent),
                          subscribe(3, kOpened, {"/d/A.tavro"})}},
        SubscriptionCase{
            "AnUnknownIdEndsNothing",
            {subscribe(1, kOpened), unsubscribe(9), announce(kOpened, "/d/A.tavro"), subscribe(2, kOpened)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SubscriptionsBound, HoldTheLatestDocumentsOnly) {
  EventSubscriptions subscriptions;
  // Announcing four more paths than the bound forces the oldest ones out.
  const std::size_t announced = EventSubscriptions::kHeldDocuments + 4;
  for (std::size_t i = 0; i < announced; ++i)
    subscriptions.announced(kOpenFileEvent, "/d/" + std::to_string(i) + ".tavro");
  std::vector<Json> expected;
  // For example, the first four paths, 0 to 3, are dropped, and indices 4 through announced - 1
  // are expected in order.
  for (std::size_t i = announced - EventSubscriptions::kHeldDocuments; i < announced; ++i)
    expected.emplace_back("/d/" + std::to_string(i) + ".tavro");
  EXPECT_EQ(subscriptions.subscribe(1, kOpenFileEvent), expected);
}

}  // namespace
}  // namespace tavro::host
