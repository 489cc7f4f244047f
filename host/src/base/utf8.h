// UTF-8 checks shared by the file commands and the asset server.
#pragma once

#include <string>
#include <string_view>

namespace orvane::base {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per
// maximal subpart, as browsers decode.
std::string repair_utf8(std::string_view bytes);

}  // namespace orvane::base
