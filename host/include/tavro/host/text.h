// Small text helpers shared by the host's modules.
#pragma once

#include <string>
#include <string_view>

namespace tavro::host {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string make_valid_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Decodes each "%" followed by two hexadecimal digits into its byte; a "%"
// without them stays as it is. The result may not be UTF-8.
std::string percent_decode(std::string_view text);

// True when both texts are equal ignoring ASCII letter case.
bool ascii_iequals(std::string_view a, std::string_view b);

// The operating system's text for an errno value.
std::string system_error_text(int errnum);

}  // namespace tavro::host
