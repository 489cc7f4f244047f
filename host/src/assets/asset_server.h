// Answers one request of the web view under the page origin from an asset
// source. Knows nothing of the web view: address in, response value out.
#pragma once

#include "assets/embedded_asset_set.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::assets {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::vector<std::uint8_t> body;

  // The first header of that exact name, or "".
  std::string_view header(std::string_view name) const;
};

// The policy every response carries: the page's own script files only, and
// nothing loaded from another origin (tools/content-security-policy.txt, the
// text the development server sends too).
std::string_view content_security_policy();

// The full request address, query and fragment included
// ("app://localhost/index.html?x=1#top").
AssetResponse serve_asset(std::string_view address, const assets::AssetSource& source);

// The steps of serve_asset.

// The requested path of an address: "index.html" for the bare origin, else
// the percent-decoded path without its first "/" and last "/".
std::string requested_path(std::string_view address);

// "/" + the path's segments (split at "/" and "\") without empty and "."
// segments, joined by "/".
std::string asset_key(std::string_view path);

// The type recognised from the bytes' signature, or "" (never "text/plain").
std::string_view sniff_content_type(std::span<const std::uint8_t> bytes);

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace orvane::assets
