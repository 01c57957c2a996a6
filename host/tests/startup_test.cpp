/*
 * Tests the host startup pieces: the state registry filled by register_host_states, the fixed
 * order of platform components, the startup failure message, and construct_on_large_stack. That
 * function runs a configuration builder on a separate thread with a stack of at least 8 MiB. It
 * hands back a result whose error() carries a thrown ConfigError's text or a thread-creation
 * failure instead of letting either escape.
 */
#include "tavro/host/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "asset_fixture.h"

namespace tavro::host {
namespace {

TEST(HostStates, AreRegisteredEmptyAndReachedByType) {
  StateRegistry states;
  // Before registration the lookup throws logic_error, so only register_host_states makes these
  // states reachable by type.
  EXPECT_THROW(states.get<PendingDeepLink>(), std::logic_error);
  register_host_states(states);
  EXPECT_EQ(*states.get<PendingDeepLink>().url.with([](auto& v) { return v; }), std::nullopt);
  EXPECT_TRUE(*states.get<ApprovedTavroPaths>().with_set([](auto& set) { return set.empty(); }));
  // The same object every time.
  EXPECT_EQ(&states.get<ApprovedTavroPaths>(), &states.get<ApprovedTavroPaths>());
}

TEST(PlatformComponents, AreRegisteredInOrder) {
  EXPECT_EQ(platform_component_names(), (std::vector<std::string_view>{"dialog", "fs", "opener", "updater"}));
}

TEST(Startup, BuildFailureMessage) {
  EXPECT_EQ(build_failure_message("no menu"), "error while building Tavro desktop application: no menu");
}

TEST(Startup, ConstructsTheConfigurationOnAThreadWithAnEightMebibyteStack) {
  testing::AssetFixture fixture;
  fixture.add("/index.html", "<!doctype html>");
  const AssetTable table = fixture.table();
  std::size_t stack = 0;
  pthread_t caller = pthread_self(), worker{};
  // The lambda writes worker and stack on the other thread, and the test reads them after the call
  // returns, so it relies on construct_on_large_stack finishing the thread's work before
  // returning.
  const auto config = construct_on_large_stack([&] {
    worker = pthread_self();
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's actual attributes, including the stack size
    // it was created with.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_host_config(table, {}, BuildSettings{});
  });
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().window.label, "main");
  EXPECT_FALSE(pthread_equal(caller, worker));
  // 8 << 20 is 8,388,608 bytes, or 8 MiB; GE allows the platform to round the size up.
  EXPECT_GE(stack, std::size_t{8} << 20);
}

TEST(Startup, AFailedConstructionIsReportedNotThrown) {
  // The ConfigError thrown inside the builder must come back as error() text, not propagate to the
  // caller.
  const auto config = construct_on_large_stack([]() -> HostConfig { throw ConfigError("bad update key"); });
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), "bad update key");
}

TEST(Startup, AThreadThatCannotBeCreatedIsReported) {
  // No stack can be this large.
  const auto config = construct_on_large_stack([] { return HostConfig{}; }, std::size_t{1} << 62);
  ASSERT_FALSE(config.ok());
  // rfind with position 0 returns 0 only when the error begins with the prefix, which checks the
  // prefix without fixing the system's reason text.
  EXPECT_EQ(config.error().rfind("cannot start the configuration thread: ", 0), 0u) << config.error();
}

}  // namespace
}  // namespace tavro::host
