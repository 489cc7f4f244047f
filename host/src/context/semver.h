// Semantic versions, read and written as Semantic Versioning 2.0.0 defines them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::context {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers, empty when none
  std::string build;        // dot-separated identifiers, empty when none
  bool operator==(const Version&) const = default;
};

// The whole text must be a version: no prefix, no surrounding blanks.
Result<Version> parse_version(std::string_view text);

// "major.minor.patch", then "-" and the pre-release part and "+" and the build
// part when they are not empty.
std::string to_string(const Version& version);

}  // namespace orvane::context
