/*
 * Tests the configuration builder, the policy-modification rule, the fixed-runtime accessor and
 * the data-folder join. They run against the configuration built from the product's own identity
 * constants and main window. The tests check both the values read while running and the fields
 * kept only as record, and that absent, empty and off stay distinct.
 */
#include "context/context_config.h"

#include <gtest/gtest.h>

namespace orvane::context {
namespace {

// Builds the configuration the way the program does, so every test starts from the same identity
// constants and main window record.
ContextConfig program_config() {
  return build_context_config({std::string(product_name), std::string(product_version), std::string(bundle_identifier)},
                              main_window_settings(std::string(product_name)));
}

TEST(ContextConfig, HoldsTheValuesThatAreReadWhileRunning) {
  ContextConfig c = program_config();
  EXPECT_EQ(c.identifier, "cc.peltrow.orvane");
  EXPECT_EQ(c.product_name, "Orvane");
  EXPECT_EQ(c.version, "0.1.1");

  ASSERT_EQ(c.app.windows.size(), 1u);
  EXPECT_EQ(c.app.windows[0].label, "main");
  EXPECT_EQ(c.app.windows[0].url, (PageAddress{PageAddress::Kind::AppPath, "index.html"}));
  // Comparing with a fresh main_window_settings record shows that build_context_config stores the
  // window unchanged.
  EXPECT_EQ(c.app.windows[0], main_window_settings("Orvane"));

  EXPECT_FALSE(c.app.security.content_security_policy.has_value());
  EXPECT_FALSE(c.app.security.extra_headers.has_value());
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_TRUE(c.plugins.empty());
  // The default install form is the download bootstrapper, so no runtime folder is reported.
  EXPECT_FALSE(c.bundle.webview_install.fixed_runtime().has_value());
  EXPECT_EQ(c.build.page_location, PageLocation{PageFolder{"../src"}});
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(c.bundle.author.has_value());
  EXPECT_FALSE(c.bundle.copyright.has_value());
  EXPECT_TRUE(c.app.global_page_scripts);
}

// Absent, empty and off stay apart in the fields nothing reads as well.
TEST(ContextConfig, KeepsAbsentEmptyAndOffApart) {
  ContextConfig c = program_config();
  EXPECT_FALSE(c.app.tray_icon.has_value());
  EXPECT_FALSE(c.app.security.second_policy.has_value());
  // get_if returns null unless the variant holds the list form, so the alternative is checked
  // before its contents.
  const auto* scope = std::get_if<std::vector<std::string>>(&c.app.security.file_scope.paths);
  ASSERT_NE(scope, nullptr);  // one list, present and empty
  EXPECT_TRUE(scope->empty());
  EXPECT_FALSE(c.app.security.file_scope.enabled);
  EXPECT_FALSE(c.app.security.page_pattern.isolation_folder.has_value());
  EXPECT_TRUE(c.app.security.inline_entries.empty());
  // Each optional converts to bool, so one check covers all four being absent.
  EXPECT_FALSE(c.build.development_address || c.build.runner || c.build.features || c.build.before_build);
  EXPECT_TRUE(c.build.extra_watched_folders.empty());
  EXPECT_TRUE(std::holds_alternative<EveryPackageKind>(c.bundle.package_kinds));
  EXPECT_FALSE(c.bundle.resources.has_value());
}

TEST(ContextConfig, TwoBuildsCompareEqual) {
  EXPECT_EQ(program_config(), program_config());
  ContextConfig changed = program_config();
  // Resetting one nested optional must make the defaulted comparison fail, which shows equality
  // reaches into the window records.
  changed.app.windows[0].min_width.reset();
  EXPECT_NE(changed, program_config());
}

TEST(PolicyModification, SwitchAllowsAllWhileOffListAllowsTheUnnamed) {
  struct Case {
    PolicyModification setting;
    std::string_view directive;
    bool allowed;
  } cases[] = {
      {{false}, "script-src", true},
      {{true}, "script-src", false},
      {{true}, "style-src", false},
      {{std::vector<std::string>{"script-src"}}, "script-src", false},
      {{std::vector<std::string>{"script-src"}}, "style-src", true},
      {{std::vector<std::string>{}}, "script-src", true},
  };
  // The directive is streamed with a failure to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(c.setting.allows(c.directive), c.allowed) << c.directive;
}

TEST(WebViewInstall, OnlyTheFixedRuntimeFormNamesAFolder) {
  WebViewInstall pathless;
  EXPECT_FALSE(pathless.fixed_runtime().has_value());
  WebViewInstall fixed{WebViewInstall::Form::FixedRuntime, "runtime"};
  EXPECT_EQ(fixed.fixed_runtime(), "runtime");
}

TEST(WebViewDataFolder, IsTheUserDataFolderJoinedWithTheIdentifier) {
  ContextConfig c = program_config();
  const WindowSettings& main = c.app.windows[0];
  // The same folder must come out with and without a trailing slash on the user folder, and a
  // window's own folder must take the place of both.
  EXPECT_EQ(webview_data_folder(c, main, "/home/u/.local/share"), "/home/u/.local/share/cc.peltrow.orvane");
  EXPECT_EQ(webview_data_folder(c, main, "/home/u/.local/share/"), "/home/u/.local/share/cc.peltrow.orvane");
  WindowSettings own = main;
  own.data_directory = "/tmp/profile";
  EXPECT_EQ(webview_data_folder(c, own, "/home/u/.local/share"), "/tmp/profile");
}

}  // namespace
}  // namespace orvane::context
