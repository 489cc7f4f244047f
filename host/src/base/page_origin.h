// Where the page lives: the scheme the shell serves it under, the origin the
// web view gives that scheme, and the label of the window that shows it. The
// shell, the bridge's routing, the asset server and the grant must agree on
// them, so they are written here once.
#pragma once

#include <string>
#include <string_view>

namespace orvane::base {

inline constexpr std::string_view page_scheme = "app";
inline constexpr std::string_view page_origin = "app://localhost";
inline constexpr std::string_view main_window_label = "main";

// The address of a path of the page: "index.html" gives
// "app://localhost/index.html".
inline std::string page_address(std::string_view path) {
  std::string address(page_origin);
  address += '/';
  address.append(path);
  return address;
}

}  // namespace orvane::base
