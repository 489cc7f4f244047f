/*
 * Builds the host's application context into locals and moves them into the caller's record only
 * after every step that can panic has passed. run_context_thread_body wraps that build so a panic
 * becomes a report on standard error and an empty result, while a failed allocation ends the
 * process for as long as the guard lives. build_context_on_thread runs such a body on a thread of
 * its own, joins it, and exits with panic_exit_status when nothing came back. The public functions
 * pass default BuildInputs; the detail ones let tests give broken version or window-pattern texts.
 */
#include "context/app_context.h"

#include "base/thread.h"

#include "access/manifests.h"

namespace orvane::context {

// Returns the constant span as it is, or a view over the owned vector; that view lasts only while
// this Image and its vector stay unchanged.
std::span<const std::uint8_t> Image::rgba() const {
  if (const auto* constant = std::get_if<std::span<const std::uint8_t>>(&pixels)) return *constant;
  return std::get<std::vector<std::uint8_t>>(pixels);
}

void detail::build_app_context(AppContext& context, assets::EmbeddedAssetSet set, const BuildInputs& inputs) {
  // Each piece is a local until the last step, so an abandoned build releases
  // what it made in reverse order and leaves `context` as it was.
  IdentityTexts identity{std::string(product_name), std::string(inputs.version), std::string(bundle_identifier)};

  WindowSettings main_window = main_window_settings(identity.product_name);

  ContextConfig config = build_context_config(std::move(identity), std::move(main_window));

  std::unique_ptr<assets::AssetSource> assets = std::make_unique<assets::EmbeddedAssets>(set);

  // base::unwrap panics at context_build_location when the version text does not parse; "0.1", for
  // example, fails here, before anything has reached `context`.
  PackageDetails package =
      base::unwrap(build_package_details(*config.product_name, *config.version), context_build_location);

  access::Catalogue catalogue = access::build_catalogue();

  // The window pattern follows the same rule: an unclosed bracket such as "[main" panics here.
  access::PermissionGrant grant =
      base::unwrap(access::build_permission_grant(inputs.window_pattern), context_build_location);

  access::AccessAuthority authority(std::move(catalogue), std::move(grant));

  // Shell script first, then the dialog service's, the order in which the host puts them into the
  // page.
  std::vector<std::string_view> scripts{shell_global_script, dialog_global_script};
  // No unwrap follows, so these moves run only once every fallible step has passed, and a panic
  // above leaves `context` untouched.
  context.config = std::move(config);
  context.package = std::move(package);
  // The icon references the constant pixel table instead of copying it, so rgba() returns that
  // table's own address.
  context.default_window_icon =
      Image{std::span<const std::uint8_t>(default_window_icon_pixels), default_window_icon_size,
            default_window_icon_size};
  context.authority = std::move(authority);
  context.assets = std::move(assets);
  context.global_page_scripts = std::move(scripts);
}

void build_app_context(AppContext& context, assets::EmbeddedAssetSet set) {
  detail::build_app_context(context, set, {});
}

AppContext context_thread_body(assets::EmbeddedAssetSet set) {
  AppContext context;
  build_app_context(context, set);
  return context;
}

std::optional<AppContext> detail::run_context_thread_body(assets::EmbeddedAssetSet set, const BuildInputs& inputs) {
  // The guard lives until this function returns: during the build a failed allocation ends the
  // process at once, and afterwards allocations throw again.
  base::EndOnAllocationFailure during_the_build(context_thread_name, context_failure_line);
  std::string report;
  try {
    AppContext context;
    detail::build_app_context(context, set, inputs);
    return context;
  } catch (const base::Panic& p) {
    // Taken out of the handler, so the panic is released before the report.
    report = base::panic_report(std::string("thread '") + context_thread_name + "'", p);
  }
  base::write_error_line(report);
  // An empty result tells build_context_on_thread that the build was abandoned; it then writes
  // context_failure_line after the report above.
  return std::nullopt;
}

std::optional<AppContext> run_context_thread_body(assets::EmbeddedAssetSet set) {
  return detail::run_context_thread_body(set, {});
}

AppContext detail::build_context_on_thread(const std::function<std::optional<AppContext>()>& body,
                                           std::size_t stack_size) {
  std::optional<AppContext> built;
  // `built` is captured by reference and read only after the join below, once the thread has
  // finished writing it.
  Result<base::Thread> thread = base::spawn_thread(context_thread_name, stack_size, [&] { built = body(); });
  // The message always names 8MiB, whatever stack_size was asked for; the test that asks for an
  // impossible stack expects exactly this text.
  if (!thread) base::fatal("main", "unable to create thread with 8MiB stack: " + thread.error().description);
  if (Result<> joined = base::join_thread(thread.value()); !joined) {
    base::fatal("main", "waiting for the context thread failed: " + joined.error().description);
  }
  // Reached when the body returned nothing, as after a panic already reported on the thread, so
  // the failure line comes after that report.
  if (!built) {
    base::write_error_line(context_failure_line);
    base::exit_process(base::panic_exit_status);
  }
  return std::move(*built);
}

AppContext build_context_on_thread(assets::EmbeddedAssetSet set) {
  // 8 MiB, the size the spawn-failure message names.
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  return detail::build_context_on_thread([set] { return run_context_thread_body(set); }, kStack);
}

}  // namespace orvane::context
