// The package identity the shell reports: name and version, and three texts
// nothing in the program reads.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "context/semver.h"

namespace orvane::context {

struct PackageDetails {
  std::string name;
  Version version;
  std::string_view authors;       // constant text
  std::string_view description;   // constant text
  std::string_view package_name;  // constant text
  bool operator==(const PackageDetails&) const = default;
};

// Fails when `version_text` is not a semantic version.
Result<PackageDetails> build_package_details(std::string name, std::string_view version_text);

}  // namespace orvane::context
