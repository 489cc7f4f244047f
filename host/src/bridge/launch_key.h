// The launch key: made once at start-up from the system's random source and
// carried by every call the page sends. Only calls that carry it are
// answered; it is never stored or shown.
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::bridge {

class LaunchKey {
 public:
  // 16 bytes from getrandom(2).
  static Result<LaunchKey> generate();
  static LaunchKey from_bytes(const std::array<std::uint8_t, 16>& bytes) { return LaunchKey(bytes); }

  // Lower-case hex, as the bridge script carries it.
  std::string text() const;

  // Whether `received` is this key's text; takes the same time whatever the
  // position of the first difference.
  bool matches(std::string_view received) const;

 private:
  explicit LaunchKey(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  std::array<std::uint8_t, 16> bytes_;
};

// The bridge script with the key put in its one placeholder.
std::string bridge_script_with_key(std::string_view script, const LaunchKey& key);

}  // namespace orvane::bridge
