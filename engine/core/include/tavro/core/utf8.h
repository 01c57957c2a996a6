// Strict UTF-8 checking, shared by every reader and writer of texts.
#pragma once

#include <string_view>

namespace tavro {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace tavro
