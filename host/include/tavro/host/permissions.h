// Who may call which command. Host commands need no grant; the shell's
// built-in services are denied unless the configuration grants them, and
// some grants carry a scope. The commands themselves are in commands.h.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/commands.h"
#include "tavro/host/config.h"

namespace tavro::host {

// "Command " + name + " not allowed by ACL"
std::string not_allowed_error(std::string_view command);
// "Command " + name + " not found"
std::string not_found_error(std::string_view command);

// Where the calling page came from: the application's own content (the
// embedded table, or the development server in a development build), or
// anywhere else.
enum class Origin { App, Remote };
Origin classify_origin(const HostConfig& config, std::string_view page_uri);

// The application's own directories, by the kinds named in the fs scope.
struct AppDirs {
  std::string config, data, local_data, cache, log;
  // The directories of this user, for the identifier (XDG base directories).
  static AppDirs for_user(std::string_view identifier);
  std::optional<std::string> by_kind(std::string_view kind) const;
};

// True when the grant set names the built-in command for this window and origin.
bool is_granted(const PermissionConfig& permissions, std::string_view window_label, Origin origin,
                std::string_view command);

// True when the (already checked) arguments lie inside the command's scope;
// commands without a scope are always inside.
bool in_scope(const PermissionConfig& permissions, const AppDirs& dirs, std::string_view command, const Json& args);

// The whole check: granted and inside the scope.
bool permits(const PermissionConfig& permissions, const AppDirs& dirs, std::string_view window_label, Origin origin,
             std::string_view command, const Json& args);

// Glob match where "*" stands for any text (case-sensitive).
bool glob_match(std::string_view pattern, std::string_view text);

// True when the absolute path lies in one of the directories (or is one),
// after resolving symbolic links of the parts that exist. Relative paths and
// ".." below a part that does not exist are outside.
bool path_in_directories(std::string_view path, std::span<const std::string> directories);

}  // namespace tavro::host
