// The application context: everything fixed at build time that the host
// needs before it opens its window, and the routine that builds it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "access/authority.h"
#include "assets/embedded_asset_set.h"
#include "base/page_origin.h"
#include "base/panic.h"
#include "context/context_config.h"
#include "context/package_details.h"
#include "scripts/page_scripts.h"

namespace orvane::context {

// RGBA pixels, four bytes each, row after row.
struct Image {
  std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels;  // constant or owned
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::span<const std::uint8_t> rgba() const;
};

struct AppContext {
  ContextConfig config;
  PackageDetails package;
  std::optional<Image> default_window_icon;
  access::AccessAuthority authority;
  // The embedded asset set in a box of its own, reached through the asset
  // interface. Releasing it frees the box, never the asset data.
  std::unique_ptr<assets::AssetSource> assets;
  // Constant texts, referenced: the shell's global script, then the dialog
  // service's.
  std::optional<std::vector<std::string_view>> global_page_scripts;
};

// 32 x 32, every pixel (178, 58, 31, 255): the page's accent colour.
inline constexpr std::uint32_t default_window_icon_size = 32;
inline constexpr std::array<std::uint8_t, 32 * 32 * 4> default_window_icon_pixels = [] {
  std::array<std::uint8_t, 32 * 32 * 4> pixels{};
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 178;
    pixels[i + 1] = 58;
    pixels[i + 2] = 31;
    pixels[i + 3] = 255;
  }
  return pixels;
}();

// The two global page scripts, in the order the host puts them into the page:
// the shell's global script (window.shellApi with its command part), then the
// dialog service's (its dialog part). Constant texts, referenced.
inline const std::string_view& shell_global_script = scripts::shell_global_js;
inline const std::string_view& dialog_global_script = scripts::dialog_global_js;

// Fills `context` with this program's context. A step that must succeed and
// fails panics (base/panic.h): nothing is handed back and everything built so
// far is released. `context` is written only once every piece exists.
void build_app_context(AppContext& context, assets::EmbeddedAssetSet set);

// The body of the context-building thread: builds the context from the set
// the thread was started with and returns it as the thread's result.
AppContext context_thread_body(assets::EmbeddedAssetSet set);

// Every must-succeed step of the build reports this one location.
inline constexpr base::PanicLocation context_build_location{"src\\lib", 53, 14};

// The line that follows the build's own report when the build was abandoned.
inline constexpr std::string_view context_failure_line = "the generated application context failed during creation";

// What the host's context thread runs: context_thread_body with a failed
// allocation ending the process at once, with the thread's report,
// context_failure_line and status 101. An abandoned build writes its report,
// as the thread's own, to standard error and yields nothing. The ending is the
// build's alone: once this returns, a failed allocation throws again, so a
// command that runs out of memory can reply instead.
std::optional<AppContext> run_context_thread_body(assets::EmbeddedAssetSet set);

// The name of the thread that builds the context.
inline constexpr const char* context_thread_name = "gen-app-context";

// Start-up's step: builds the context on a thread of its own with an 8 MiB
// stack and waits for it. A build that ends abnormally: after the thread's
// report, context_failure_line, and status 101. A thread that cannot be
// started: "unable to create thread with 8MiB stack: " and the reason, and 101.
AppContext build_context_on_thread(assets::EmbeddedAssetSet set);

namespace detail {
// The two texts the build must be able to read; tests give broken ones.
struct BuildInputs {
  std::string_view version = product_version;
  std::string_view window_pattern = base::main_window_label;
};
void build_app_context(AppContext& context, assets::EmbeddedAssetSet set, const BuildInputs& inputs);
std::optional<AppContext> run_context_thread_body(assets::EmbeddedAssetSet set, const BuildInputs& inputs);
// build_context_on_thread with another body and stack, for tests.
AppContext build_context_on_thread(const std::function<std::optional<AppContext>()>& body, std::size_t stack_size);
}  // namespace detail

}  // namespace orvane::context
