/*
 * Checks the built catalogue against numbers and names derived from the manifest tables: the
 * manifest count and key order, rules per manifest, default-set order and membership, the byte
 * order of rule identifiers, and the shape of each rule. The fixture builds a fresh catalogue for
 * each test. It offers lookup by key and lists one manifest's identifiers in walk order, reporting
 * the key when a lookup misses. The positional checks depend on the catalogue and its rule maps
 * walking their keys in byte order.
 */
#include "access/manifests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::access {
namespace {

using Texts = std::vector<std::string>;

struct CatalogueTest : ::testing::Test {
  Catalogue catalogue = build_catalogue();

  const PermissionManifest& manifest(std::string_view key) {
    auto it = catalogue.find(key);
    EXPECT_NE(it, catalogue.end()) << key;
    return it->second;
  }
  // Identifiers in map walk order, so an index into the result is a position in byte order.
  Texts permission_keys(std::string_view key) {
    Texts out;
    for (const auto& [id, rule] : manifest(key).permissions) out.push_back(id);
    return out;
  }
};

// Rules are twice each manifest's command count plus its irregular rules: core:app's 15 commands
// give 30, and dialog's 3 give 6 + 4 = 10; core has none. The rows are in key byte order, so
// walking the catalogue must meet them one by one.
TEST_F(CatalogueTest, WalksInKeyOrderWithEachManifestsRuleCount) {
  struct Row {
    std::string_view key;
    std::size_t rules;
    std::size_t defaults;
  } rows[] = {
      {"core", 0, 9},          {"core:app", 30, 8},   {"core:event", 8, 4},    {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},  {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28}, {"dialog", 10, 3},
  };
  // Asserted first so the walk below never steps past the end.
  ASSERT_EQ(catalogue.size(), std::size(rows));
  std::size_t total = 0;
  auto it = catalogue.begin();
  for (const Row& row : rows) {
    EXPECT_EQ(it->first, row.key);
    EXPECT_EQ(it->second.permissions.size(), row.rules) << row.key;
    EXPECT_EQ(it->second.default_set->members.size(), row.defaults) << row.key;
    total += it->second.permissions.size();
    ++it;
  }
  // 336 = 2 × 166 commands + 4 irregular dialog rules.
  EXPECT_EQ(total, 336u);
}

TEST_F(CatalogueTest, LooksUpManifestKeysExactly) {
  EXPECT_EQ(manifest("core:window").permissions.size(), 156u);
  // Near misses differing by a plural, by case, by a missing prefix, by a trailing space or by a
  // cut-off key must not match, so lookup neither normalises nor matches prefixes.
  for (std::string_view near : {"core:windows", "Core:window", "window", "core:window ", "core:"}) {
    EXPECT_FALSE(catalogue.contains(near)) << near;
  }
}

// The tables are data a person copies from a list; a slip in order or a repeat
// would silently change the identifiers' byte order or drop a rule.
TEST(ManifestData, CommandListsAreInByteOrderWithoutRepeats) {
  // The predicate flags the first neighbours where a >= b; finding none means strictly ascending,
  // which rules out both misorder and repeats.
  for (const ManifestData& data : manifest_data()) {
    EXPECT_TRUE(std::adjacent_find(data.commands.begin(), data.commands.end(),
                                   [](std::string_view a, std::string_view b) { return a >= b; }) ==
                data.commands.end())
        << data.key;
  }
}

TEST_F(CatalogueTest, DefaultSetsKeepTheirStoredOrder) {
  struct Row {
    std::string_view key;
    Texts begins;
    std::string_view last;
  } rows[] = {
      {"core", {"core:path:default", "core:event:default", "core:window:default"}, "core:tray:default"},
      {"core:app", {"allow-version", "allow-name", "allow-shell-version"}, "allow-supports-multiple-windows"},
      {"core:event", {"allow-listen", "allow-unlisten"}, "allow-emit-to"},
      {"core:image", {"allow-new", "allow-from-bytes"}, "allow-size"},
      {"core:menu", {"allow-new", "allow-append", "allow-prepend"}, "allow-set-icon"},
      {"core:path", {"allow-resolve-directory", "allow-resolve"}, "allow-is-absolute"},
      {"core:resources", {"allow-close"}, "allow-close"},
      {"core:tray", {"allow-new", "allow-get-by-id", "allow-remove-by-id"}, "allow-set-show-menu-on-left-click"},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"},
       "allow-internal-toggle-devtools"},
      {"core:window", {"allow-get-all-windows", "allow-scale-factor"}, "allow-internal-toggle-maximize"},
      {"dialog", {"allow-message", "allow-save", "allow-open"}, "allow-open"},
  };
  for (const Row& row : rows) {
    const PermissionBundle& set = *manifest(row.key).default_set;
    EXPECT_EQ(set.identifier, "default");
    // Only the first few members and the last are pinned. The sorted copy then shows that no
    // member repeats, since std::unique returns end only when no neighbours are equal.
    Texts head(set.members.begin(), set.members.begin() + static_cast<std::ptrdiff_t>(row.begins.size()));
    EXPECT_EQ(head, row.begins) << row.key;
    EXPECT_EQ(set.members.back(), row.last) << row.key;
    Texts unique = set.members;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << row.key;
  }
}

TEST_F(CatalogueTest, MapsWalkInByteOrder) {
  struct Row {
    std::string_view key;
    std::size_t index;
    std::string_view identifier;
  } rows[] = {
      {"core:app", 0, "allow-app-hide"},
      {"core:app", 29, "deny-version"},
      {"core:menu", 0, "allow-append"},
      {"core:menu", 21, "allow-text"},
      {"core:menu", 22, "deny-append"},
      {"core:menu", 43, "deny-text"},
      {"core:path", 7, "allow-resolve-directory"},
      {"core:path", 8, "deny-basename"},
      {"core:tray", 0, "allow-get-by-id"},
      {"core:tray", 23, "deny-set-visible"},
      {"core:webview", 0, "allow-clear-all-browsing-data"},
      {"core:webview", 35, "deny-webview-size"},
      {"core:window", 0, "allow-activity-name"},
      {"core:window", 78, "deny-activity-name"},
      {"core:window", 155, "deny-unminimize"},
      {"dialog", 0, "allow-ask"},
      {"dialog", 4, "allow-save"},
      {"dialog", 5, "deny-ask"},
      {"dialog", 9, "deny-save"},
  };
  // With 22 menu commands, the allow- rules fill positions 0 to 21 and the deny- rules 22 to 43,
  // because 'a' sorts before 'd'; core:window's 78 commands put deny-activity-name at 78. The
  // dialog's irregular rules sort in among the others: allow-ask, allow-confirm, allow-message,
  // allow-open, allow-save, then deny-ask at 5.
  for (const Row& row : rows) EXPECT_EQ(permission_keys(row.key).at(row.index), row.identifier) << row.key;

  // Close pairs: the first of each comes right before the second's group.
  struct Pair {
    std::string_view key, first, second;
  } pairs[] = {
      {"core:app", "allow-shell-version", "allow-supports-multiple-windows"},
      {"core:app", "allow-set-dock-visibility", "allow-shell-version"},
      {"core:app", "allow-remove-data-store", "allow-remove-listener"},
      {"core:event", "allow-emit", "allow-emit-to"},
      {"core:image", "allow-from-bytes", "allow-from-path"},
      {"core:menu", "allow-insert", "allow-is-checked"},
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"},
      {"core:path", "allow-resolve", "allow-resolve-directory"},
      {"core:tray", "allow-set-icon", "allow-set-icon-as-template"},
      {"core:webview", "allow-create-webview", "allow-create-webview-window"},
      {"core:window", "allow-inner-size", "allow-internal-toggle-maximize"},
      {"core:window", "allow-is-maximizable", "allow-is-maximized"},
      {"core:window", "allow-set-focus", "allow-set-focusable"},
      {"core:window", "allow-set-max-size", "allow-set-maximizable"},
      {"core:window", "allow-set-size", "allow-set-size-constraints"},
      {"core:window", "allow-set-title", "allow-set-title-bar-style"},
  };
  // Each pair shares a long start, one name extending or nearly extending the other, so adjacency
  // checks the order exactly where they split; the second assertion guards the read of a + 1.
  for (const Pair& p : pairs) {
    Texts keys = permission_keys(p.key);
    auto a = std::find(keys.begin(), keys.end(), p.first);
    ASSERT_NE(a, keys.end()) << p.first;
    ASSERT_NE(a + 1, keys.end());
    EXPECT_EQ(*(a + 1), p.second) << p.key;
  }
}

// Every rule names one command and follows allow-/deny- and '_' to '-',
// except the dialog's ask and confirm, which govern `message`.
TEST_F(CatalogueTest, RulesFollowTheirIdentifiers) {
  std::size_t allows = 0, denies = 0;
  for (const auto& [key, m] : catalogue) {
    for (const auto& [id, rule] : m.permissions) {
      EXPECT_EQ(rule.identifier, id);
      EXPECT_FALSE(rule.description.has_value()) << id;
      EXPECT_FALSE(rule.scope_allow || rule.scope_deny || rule.platforms || rule.version) << id;
      // Any identifier without allow_prefix is counted as a deny rule; the size check on `named`
      // then catches one that fits neither shape.
      bool allow = id.starts_with(allow_prefix);
      const Texts& named = allow ? rule.allowed_commands : rule.denied_commands;
      const Texts& other = allow ? rule.denied_commands : rule.allowed_commands;
      ASSERT_EQ(named.size(), 1u) << key << " " << id;
      EXPECT_TRUE(other.empty()) << key << " " << id;
      (allow ? allows : denies) += 1;
      std::string_view prefix = allow ? allow_prefix : deny_prefix;
      // Only these four dialog rules may name a command other than their identifier's; every other
      // rule must map back through permission_identifier.
      bool irregular = key == "dialog" && (id.ends_with("-ask") || id.ends_with("-confirm"));
      if (irregular) {
        EXPECT_EQ(named[0], "message") << id;
      } else {
        EXPECT_EQ(permission_identifier(prefix, named[0]), id) << key;
        // Commands use underscores only, so no two command names can map to the same hyphenated
        // identifier.
        EXPECT_EQ(named[0].find('-'), std::string::npos) << key << " " << id;
      }
    }
    // No manifest carries named sets or a scope schema; each has a default set with an empty
    // description.
    EXPECT_TRUE(m.named_sets.empty()) << key;
    EXPECT_FALSE(m.global_scope_schema.has_value()) << key;
    ASSERT_TRUE(m.default_set.has_value()) << key;
    EXPECT_EQ(m.default_set->description, "");
  }
  // 168 of each: one allow and one deny rule for each of the 166 commands, plus two irregular
  // rules of each kind.
  EXPECT_EQ(allows, 168u);
  EXPECT_EQ(denies, 168u);
}

TEST_F(CatalogueTest, ModuleDefaultSetsNameAllowRulesOfTheirOwnManifest) {
  for (const auto& [key, m] : catalogue) {
    if (key == "core") continue;
    // A rule named default would share its name with the default set.
    EXPECT_FALSE(m.permissions.contains("default")) << key;
    for (const std::string& member : m.default_set->members) {
      EXPECT_TRUE(member.starts_with(allow_prefix)) << key << " " << member;
      EXPECT_TRUE(m.permissions.contains(member)) << key << " " << member;
    }
  }
  for (const std::string& member : manifest("core").default_set->members) {
    // Cutting at the last colon turns "core:window:default" into "core:window", which must be a
    // catalogue key; this is the same split the grant code uses.
    std::string manifest_key = member.substr(0, member.rfind(':'));
    EXPECT_TRUE(member.ends_with(":default")) << member;
    EXPECT_TRUE(catalogue.contains(manifest_key)) << member;
  }
}

TEST_F(CatalogueTest, IdentifierSpellingsAreExact) {
  const auto& menu = manifest("core:menu").permissions;
  EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").allowed_commands, Texts{"set_as_windows_menu_for_nsapp"});
  const auto& window = manifest("core:window").permissions;
  EXPECT_EQ(window.at("allow-set-title").allowed_commands, Texts{"set_title"});
  EXPECT_FALSE(window.contains("allow-set_title"));
  const auto& dialog = manifest("dialog").permissions;
  EXPECT_EQ(dialog.at("allow-confirm").allowed_commands, Texts{"message"});
  EXPECT_EQ(dialog.at("deny-ask").denied_commands, Texts{"message"});
  std::size_t naming_message = 0;
  for (const auto& [id, rule] : dialog) {
    for (const Texts* list : {&rule.allowed_commands, &rule.denied_commands}) {
      naming_message += static_cast<std::size_t>(std::count(list->begin(), list->end(), "message"));
      EXPECT_EQ(std::count(list->begin(), list->end(), "confirm"), 0);
    }
  }
  // Six: allow-message and deny-message plus the four irregular rules. No rule names "confirm", so
  // ask and confirm exist only as identifiers.
  EXPECT_EQ(naming_message, 6u);
}

// Each example pins one mapping. Underscores become hyphens after the prefix, and a set name joins
// its manifest key with a colon. For command keys, core:window gives plugin:window|title and
// dialog gives plugin:dialog|open.
TEST(PermissionNames, FollowTheIdentifierRules) {
  EXPECT_EQ(permission_identifier(allow_prefix, "set_as_windows_menu_for_nsapp"),
            "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(permission_identifier(deny_prefix, "new"), "deny-new");
  EXPECT_EQ(qualified_identifier("core:window", "default"), "core:window:default");
  EXPECT_EQ(command_key("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(command_key("dialog", "open"), "plugin:dialog|open");
}

}  // namespace
}  // namespace orvane::access
