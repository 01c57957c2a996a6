#include "tavro/host/dispatcher.h"

#include <exception>
#include <utility>

namespace tavro::host {

CommandDispatcher::CommandDispatcher(const HostConfig& config, AppDirs dirs, ApprovedTavroPaths& approved,
                                     ShellSurface& surface)
    : CommandDispatcher(config, std::move(dirs), approved, surface, command_table(config.developer_tools)) {}

CommandDispatcher::CommandDispatcher(const HostConfig& config, AppDirs dirs, ApprovedTavroPaths& approved,
                                     ShellSurface& surface, std::span<const CommandEntry> table)
    : config_(config),
      dirs_(std::move(dirs)),
      table_(table),
      context_{.config = config_,
               .dirs = dirs_,
               .approved = approved,
               .surface = surface,
               .resources = resources_,
               .subscriptions = subscriptions_} {}

Outcome<Json> CommandDispatcher::dispatch(const CallContext& call, std::string_view command, const Json& args) {
  // Every call is answered exactly once, even by a handler that throws.
  try {
    return checked_dispatch(call, command, args);
  } catch (const std::exception& e) {
    return fail("Command " + std::string(command) + " failed: " + e.what());
  }
}

Outcome<Json> CommandDispatcher::checked_dispatch(const CallContext& call, std::string_view command, const Json& args) {
  // Pages that are not the application's own reach nothing, not even the
  // host's own commands.
  if (call.origin != Origin::App) return fail(not_allowed_error(command));

  const CommandEntry* entry = find_command(table_, command);
  if (entry == nullptr) return fail(not_found_error(command));
  // The grant is checked before the arguments are looked at; the host's own
  // commands need none.
  const bool builtin = entry->access != Access::Host;
  if (builtin &&
      (entry->access != Access::Granted || !is_granted(config_.permissions, call.window_label, call.origin, command)))
    return fail(not_allowed_error(command));
  if (auto error = check_arguments(*entry, args)) return fail(*error);
  if (builtin && !in_scope(config_.permissions, dirs_, command, args)) return fail(not_allowed_error(command));
  return run_handler(*entry, context_, args);
}

}  // namespace tavro::host
