#pragma once

#include <string>

namespace orvane::base {

// The system's message for an error number, trailing white space removed,
// then " (os error N)": "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace orvane::base
