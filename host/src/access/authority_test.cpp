/*
 * Tests the permission grant built from the manifests and the check that AccessAuthority makes
 * with it. The first tests pin what the program's grant holds: 95 sorted keys equal to the
 * resolution of the core and dialog default sets, each with one local entry for the window "main".
 * The fixture tests run requests against that grant. A hand-built mixed grant reaches the denied
 * map, remote origins and web-view patterns, which the program's own grant never uses.
 */
#include "access/authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "access/manifests.h"

namespace orvane::access {
namespace {

using Texts = std::vector<std::string>;

// EXPECT is used rather than ASSERT because ASSERT cannot return from a function that returns a
// value.
PermissionGrant program_grant() {
  Result<PermissionGrant> grant = build_permission_grant();
  EXPECT_TRUE(grant.ok());
  return std::move(grant).value();
}

// What the core default set and the dialog default set allow, worked out from
// the catalogue alone: the grant's table must come out the same.
std::set<std::string> resolve_default_sets(const Catalogue& catalogue) {
  std::set<std::string> keys;
  auto add_set = [&](const std::string& manifest_key) {
    const PermissionManifest& m = catalogue.at(manifest_key);
    for (const std::string& member : m.default_set->members) {
      for (const std::string& command : m.permissions.at(member).allowed_commands) {
        keys.insert(command_key(manifest_key, command));
      }
    }
  };
  // Each member of core's default set is a qualified name, and the text before its last colon
  // names a manifest: "x:default" gives "x", and a name with no colon is used whole.
  for (const std::string& qualified : catalogue.at("core").default_set->members) {
    add_set(qualified.substr(0, qualified.rfind(':')));
  }
  // The dialog manifest's default set is added on top of core's members.
  add_set("dialog");
  return keys;
}

TEST(PermissionGrant, HoldsTheResolutionOfTheDefaultSets) {
  Result<Texts> granted = granted_command_keys();
  ASSERT_TRUE(granted.ok()) << granted.error().description;
  const Texts& keys = granted.value();
  // The count and the first and last keys pin the table, so any change to a manifest shows up
  // here.
  ASSERT_EQ(keys.size(), 95u);
  EXPECT_EQ(keys.front(), "plugin:app|bundle_type");
  EXPECT_EQ(keys.back(), "plugin:window|title");
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::set<std::string> resolved = resolve_default_sets(build_catalogue());
  // std::set keeps the keys unique and sorted, so they compare directly with the sorted list.
  EXPECT_EQ(Texts(resolved.begin(), resolved.end()), keys);

  PermissionGrant grant = program_grant();
  Texts walked;
  // Walking the allowed map gives the same list, so its iteration order is the sorted key order.
  for (const auto& [key, entries] : grant.allowed) walked.push_back(key);
  EXPECT_EQ(walked, keys);
  for (const char* present : {"plugin:app|shell_version", "plugin:dialog|open",
                              "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:resources|close"}) {
    EXPECT_TRUE(grant.allowed.contains(present)) << present;
  }
  // The own page's commands, such as read_file, have no key in the grant.
  for (const char* absent : {"plugin:dialog|confirm", "plugin:dialog|ask", "plugin:window|close",
                             "plugin:app|app_hide", "read_file"}) {
    EXPECT_FALSE(grant.allowed.contains(absent)) << absent;
  }
}

TEST(PermissionGrant, EveryEntryIsLocalForTheMainWindowOnly) {
  PermissionGrant grant = program_grant();
  for (const auto& [key, entries] : grant.allowed) {
    // Every key has exactly one entry, which the admission cases below rely on when they compare
    // entry [0].
    ASSERT_EQ(entries.size(), 1u) << key;
    const GrantedCommand& e = entries[0];
    EXPECT_TRUE(std::holds_alternative<LocalExecution>(e.context)) << key;
    ASSERT_EQ(e.windows.size(), 1u) << key;
    EXPECT_EQ(e.windows[0].source(), "main");
    EXPECT_TRUE(e.webviews.empty()) << key;
    EXPECT_FALSE(e.scope_id.has_value()) << key;
  }
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  EXPECT_TRUE(grant.global_scopes.empty());
  EXPECT_FALSE(grant.app_command_switch);
}

TEST(PermissionGrant, FailsWhenTheWindowPatternDoesNotCompile) {
  Result<PermissionGrant> grant = build_permission_grant("[main");
  ASSERT_FALSE(grant.ok());
  // The compile error of the window pattern is passed through as the grant's error text.
  EXPECT_EQ(grant.error().description, "unclosed bracket expression");
}

struct ProgramAuthority : ::testing::Test {
  // The fixture builds a fresh authority for each test from the real catalogue and grant.
  AccessAuthority authority{build_catalogue(), program_grant()};
};

TEST_F(ProgramAuthority, AdmitsGrantedCommandsFromTheMainWindowOnly) {
  struct Case {
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    Origin origin;
    bool admitted;
  } cases[] = {
      {"plugin:window|title", "main", "main", LocalOrigin{}, true},
      {"plugin:window|title", "main", "other", LocalOrigin{}, true},  // the window label suffices
      {"plugin:dialog|message", "main", "main", LocalOrigin{}, true},
      {"plugin:window|title", "Main", "main", LocalOrigin{}, false},  // the web view has no pattern
      {"plugin:window|title", "main2", "main", LocalOrigin{}, false},
      {"plugin:window|title", "mai", "main", LocalOrigin{}, false},
      {"plugin:window|title", "main", "main", RemoteOrigin{"https://example.com/"}, false},
      {"plugin:window|close", "main", "main", LocalOrigin{}, false},
      {"plugin:dialog|confirm", "main", "main", LocalOrigin{}, false},
      {"plugin:window|Title", "main", "main", LocalOrigin{}, false},
      {"plugin:window|title ", "main", "main", LocalOrigin{}, false},
      {"read_file", "main", "main", LocalOrigin{}, false},  // never looked up for the own page
      {"", "main", "main", LocalOrigin{}, false},
  };
  // For each admitted case, the returned entry must equal the one in the allowed map, since
  // resolve_access returns copies of the matching entries.
  for (const Case& c : cases) {
    auto entries = authority.resolve_access(c.command, c.window, c.webview, c.origin);
    ASSERT_EQ(entries.has_value(), c.admitted) << c.command << " from " << c.window;
    if (entries) {
      ASSERT_EQ(entries->size(), 1u);
      EXPECT_EQ((*entries)[0], authority.allowed_commands().find(c.command)->second[0]);
    }
  }
  EXPECT_FALSE(authority.app_command_switch());
  // The catalogue holds 11 manifests.
  EXPECT_EQ(authority.catalogue().size(), 11u);
}

TEST(RefusalText, NamesTheCommand) {
  EXPECT_EQ(refusal_text("plugin:window|title"), "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(refusal_text("read_file"), "Command read_file not allowed by ACL");
}

// A grant unlike this program's, to show the parts of the check its data
// never reaches: the denied map, remote origins and web-view patterns.
struct MixedAuthority : ::testing::Test {
  static GlobPattern glob(std::string_view s) { return GlobPattern::compile(s).value(); }
  static GrantedCommand local(std::vector<GlobPattern> windows, std::vector<GlobPattern> webviews = {}) {
    // A local entry has no scope id; webviews defaults to empty, so such an entry admits only
    // through its window patterns.
    return {LocalExecution{}, std::move(windows), std::move(webviews), std::nullopt};
  }
  static GrantedCommand remote(std::string_view url, std::vector<GlobPattern> windows) {
    // Remote entries carry scope id 7, which lets the tests tell which entry was admitted.
    return {RemoteExecution{UrlPattern::compile(url).value()}, std::move(windows), {}, 7};
  }
  AccessAuthority authority = [] {
    PermissionGrant g;
    // The key has one local and one remote entry. Because the origin checks exclude each other, a
    // request is admitted by at most one of them.
    g.allowed["plugin:a|both"] = {local({glob("main")}), remote("https://*.example.com/*", {glob("*")})};
    g.allowed["plugin:a|webview"] = {local({}, {glob("panel-*")})};
    g.allowed["plugin:a|blocked"] = {local({glob("*")})};
    // The denied entry's URL and window never match the requests below; a refusal can only come
    // from the key itself.
    g.denied["plugin:a|blocked"] = {remote("https://nowhere.test/", {glob("nowhere")})};
    return AccessAuthority({}, std::move(g));
  }();
};

TEST_F(MixedAuthority, KeepsOnlyTheEntriesThatAdmitTheRequest) {
  // A local request from main admits only the local entry; the remote one fails its origin check.
  auto local_main = authority.resolve_access("plugin:a|both", "main", "x", LocalOrigin{});
  ASSERT_TRUE(local_main.has_value());
  ASSERT_EQ(local_main->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LocalExecution>((*local_main)[0].context));

  // The window "any" matches the remote entry's "*" pattern, and the address matches its URL
  // pattern; scope id 7 shows this is the remote entry.
  auto remote_page = authority.resolve_access("plugin:a|both", "any", "x", RemoteOrigin{"https://docs.example.com/a"});
  ASSERT_TRUE(remote_page.has_value());
  ASSERT_EQ(remote_page->size(), 1u);
  EXPECT_EQ((*remote_page)[0].scope_id, 7u);

  // The first request fails the URL pattern. In the second, neither "other" nor "x" matches the
  // local entry's patterns.
  EXPECT_FALSE(authority.resolve_access("plugin:a|both", "any", "x", RemoteOrigin{"https://evil.test/"}));
  EXPECT_FALSE(authority.resolve_access("plugin:a|both", "other", "x", LocalOrigin{}));
}

TEST_F(MixedAuthority, MatchesWebViewLabelsAsAnAlternative) {
  // This entry has no window patterns, so only the web-view label admits it; pattern matching is
  // case-sensitive, so "Panel-1" is refused.
  EXPECT_TRUE(authority.resolve_access("plugin:a|webview", "main", "panel-1", LocalOrigin{}));
  EXPECT_FALSE(authority.resolve_access("plugin:a|webview", "main", "Panel-1", LocalOrigin{}));
}

TEST_F(MixedAuthority, DeniedKeyRefusesBeforeTheAllowedMap) {
  // Refused although the allowed entry would admit it and the denied entry's
  // own conditions do not match this request.
  EXPECT_FALSE(authority.resolve_access("plugin:a|blocked", "main", "main", LocalOrigin{}));
}

TEST(LockedAccessAuthority, AnswersWithTheEntriesAndTheSwitch) {
  LockedAccessAuthority locked{AccessAuthority(build_catalogue(), build_permission_grant().value())};
  AccessAnswer yes = locked.check("plugin:window|title", "main", "main", LocalOrigin{});
  ASSERT_TRUE(yes.entries.has_value());
  EXPECT_EQ(yes.entries->size(), 1u);
  EXPECT_FALSE(yes.app_command_switch);
  // plugin:window|close is not in the grant, so check answers with no entries.
  EXPECT_FALSE(locked.check("plugin:window|close", "main", "main", LocalOrigin{}).entries.has_value());
}

}  // namespace
}  // namespace orvane::access
