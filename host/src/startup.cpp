/*
 * Registers the host's shared state objects, names the platform components, and runs the
 * configuration builder on a thread with a chosen stack size. construct_on_large_stack hands a
 * ConstructionJob to construct_thread by pointer, waits for that thread with pthread_join, and
 * only then reads the result, so the job needs no locking. An exception thrown by the builder
 * comes back as an error instead of leaving the thread.
 */
#include "tavro/host/startup.h"

#include <pthread.h>

#include <exception>

#include "tavro/host/text.h"

namespace tavro::host {

void register_host_states(StateRegistry& states) {
  states.manage(std::make_unique<PendingDeepLink>());
  states.manage(std::make_unique<ApprovedTavroPaths>());
}

std::vector<std::string_view> platform_component_names() { return {"dialog", "fs", "opener", "updater"}; }

std::string build_failure_message(std::string_view error) {
  return "error while building Tavro desktop application: " + std::string(error);
}

namespace {

struct ConstructionJob {
  const std::function<HostConfig()>* construct;
  std::optional<HostConfig> config;
  std::string error;
};

// Catches every exception so none leaves the thread start routine; the message, or "unknown
// failure", is kept in job->error for the joining caller.
void* construct_thread(void* raw) {
  auto* job = static_cast<ConstructionJob*>(raw);
  try {
    job->config = (*job->construct)();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

Outcome<HostConfig> construct_on_large_stack(const std::function<HostConfig()>& construct, std::size_t stack_bytes) {
  ConstructionJob job{&construct, std::nullopt, {}};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail("cannot prepare a thread: " + system_error_text(rc));
  pthread_t thread;
  // If setting the stack size fails, no thread is created, and attr is destroyed on every path
  // once init has succeeded.
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, construct_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("cannot start the configuration thread: " + system_error_text(rc));
  pthread_join(thread, nullptr);
  if (!job.config) return fail(job.error.empty() ? std::string("no configuration was constructed") : job.error);
  return std::move(*job.config);
}

}  // namespace tavro::host
