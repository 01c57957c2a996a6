// The pieces of start-up that do not need a display: the host's shared
// states, its platform components, and the construction of the
// configuration on a thread of its own.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "tavro/host/config.h"
#include "tavro/host/document_files.h"
#include "tavro/host/guarded.h"
#include "tavro/host/outcome.h"

namespace tavro::host {

// The latest deep link that the UI has not taken yet.
struct PendingDeepLink {
  Guarded<std::optional<std::string>> url;
};

// The host's shared states, registered once before the application is built
// and reached by type for the life of the process.
class StateRegistry {
 public:
  template <class T>
  T& manage(std::unique_ptr<T> state) {
    T& ref = *state;
    states_[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(state));
    return ref;
  }

  // The registered state; a state that was never registered is a programming
  // error of the host.
  template <class T>
  T& get() const {
    const auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) throw std::logic_error("host state used before it was registered");
    return *static_cast<T*>(found->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Registers the two shared states, empty.
void register_host_states(StateRegistry& states);

// The platform components, in the order they are registered on the
// application: dialogs, file system, external opener, updater.
std::vector<std::string_view> platform_component_names();

// Exit status of a host that could not start.
inline constexpr int kStartupFailureStatus = 101;

// "error while building Tavro desktop application: " + error
std::string build_failure_message(std::string_view error);

// Runs `construct` on a new thread with an 8 MiB stack and waits for it.
// Answers the configuration, or why the thread could not be created or the
// construction failed.
Outcome<HostConfig> construct_on_large_stack(const std::function<HostConfig()>& construct,
                                             std::size_t stack_bytes = 8u << 20);

}  // namespace tavro::host
