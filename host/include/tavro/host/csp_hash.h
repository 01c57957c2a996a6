// The content-security-policy hash of a script: shared by the host and the
// build-time packer of the UI assets.
#pragma once

#include <string>
#include <string_view>

namespace tavro::host {

// "'sha256-" + Base64 of the SHA-256 digest of the text + "'".
std::string csp_script_hash(std::string_view text);

}  // namespace tavro::host
