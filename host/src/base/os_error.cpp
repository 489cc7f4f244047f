#include "base/os_error.h"

#include <cstring>

namespace orvane::base {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU form: returns the message, which may or may not live in buffer.
  std::string message = strerror_r(error_number, buffer, sizeof buffer);
  while (!message.empty() && std::strchr(" \t\r\n\v\f", message.back()) != nullptr) message.pop_back();
  return message + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace orvane::base
