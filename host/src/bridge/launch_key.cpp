/*
 * Makes the launch key from getrandom, renders it as 32 lower-case hex digits, and uses that one
 * rendering both to check a received key and to fill the bridge script's placeholder.
 */
#include "bridge/launch_key.h"

#include "base/os_error.h"

#include <sys/random.h>

#include <cerrno>

namespace orvane::bridge {
namespace {

constexpr std::string_view kPlaceholder = "@ORVANE_LAUNCH_KEY@";
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

Result<LaunchKey> LaunchKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop asks again for the rest until all 16
  // are filled.
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      // An interrupted call is retried; any other failure ends generation with the OS error text.
      if (errno == EINTR) continue;
      return Error{"no launch key: " + base::os_error_text(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  return LaunchKey(bytes);
}

std::string LaunchKey::text() const {
  std::string out;
  out.reserve(bytes_.size() * 2);
  for (std::uint8_t b : bytes_) {
    // High nibble first: the byte 10 becomes "0a", so 16 bytes always give 32 characters.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool LaunchKey::matches(std::string_view received) const {
  const std::string expected = text();
  // A length mismatch returns at once; for equal lengths every byte is XOR-ed in and the loop
  // never stops early, so upper-case hex still fails.
  if (received.size() != expected.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(received[i]);
  }
  return difference == 0;
}

std::string bridge_script_with_key(std::string_view script, const LaunchKey& key) {
  std::string out(script);
  // Only the first occurrence of the placeholder is replaced; a script without it comes back
  // unchanged.
  if (std::size_t at = out.find(kPlaceholder); at != std::string::npos) out.replace(at, kPlaceholder.size(), key.text());
  return out;
}

}  // namespace orvane::bridge
