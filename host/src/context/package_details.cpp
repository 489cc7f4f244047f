/*
 * Builds the reported package details, parsing the version text first and passing on its error;
 * the three remaining texts are constants.
 */
#include "context/package_details.h"

namespace orvane::context {

Result<PackageDetails> build_package_details(std::string name, std::string_view version_text) {
  Result<Version> version = parse_version(version_text);
  if (!version) return version.error();
  return PackageDetails{std::move(name), std::move(version).value(), "Peltrow", "Cross-platform desktop editor",
                        "tarn-editor"};
}

}  // namespace orvane::context
