#include "access/grant.h"

#include "access/manifests.h"

#include <set>

namespace orvane::access {
namespace {

// The default sets the program grants: the core's, which names a set of each
// shell module, and the dialog service's.
constexpr std::string_view granted_sets[] = {"core", "dialog"};

// "`name`", built by appending: GCC 12 warns falsely of overlapping copies in
// a literal + std::string chain.
std::string quoted(std::string_view name) {
  std::string out = "`";
  out.append(name);
  out += '`';
  return out;
}

const ManifestData* manifest_named(std::string_view key) {
  for (const ManifestData& m : manifest_data()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

Result<> add_rule(const ManifestData& m, std::string_view identifier, std::set<std::string>& keys) {
  for (const RuleData& r : m.irregular_rules) {
    if (r.identifier != identifier) continue;
    for (std::string_view command : r.allowed) keys.insert(command_key(m.key, command));
    return {};
  }
  for (std::string_view command : m.commands) {
    if (permission_identifier(allow_prefix, command) == identifier) {
      keys.insert(command_key(m.key, command));
      return {};
    }
  }
  return Error{quoted(m.key) + " has no rule " + quoted(identifier)};
}

// What a manifest's default set allows. A member that names a manifest
// ("core:path:default") stands for that manifest's default set.
Result<> add_default_set(std::string_view key, std::set<std::string>& keys) {
  const ManifestData* m = manifest_named(key);
  if (m == nullptr) return Error{"no permission manifest " + quoted(key)};
  for (std::string_view member : m->default_set) {
    const std::size_t colon = member.rfind(':');
    if (colon != std::string_view::npos && member.substr(colon + 1) != default_set_identifier) {
      return Error{quoted(key) + " names " + quoted(member) + ", a rule of another manifest"};
    }
    Result<> added = colon == std::string_view::npos ? add_rule(*m, member, keys)
                                                     : add_default_set(member.substr(0, colon), keys);
    if (!added) return added;
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> granted_command_keys() {
  std::set<std::string> keys;  // byte order, each once
  for (std::string_view set : granted_sets) {
    if (Result<> added = add_default_set(set, keys); !added) return added.error();
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

Result<PermissionGrant> build_permission_grant(std::string_view window_pattern) {
  Result<GlobPattern> pattern = GlobPattern::compile(window_pattern);
  if (!pattern) return pattern.error();
  const GrantedCommand entry{LocalExecution{}, {pattern.value()}, {}, std::nullopt};
  Result<std::vector<std::string>> keys = granted_command_keys();
  if (!keys) return keys.error();
  PermissionGrant grant;
  for (std::string& key : keys.value()) grant.allowed.emplace(std::move(key), std::vector{entry});
  return grant;
}

}  // namespace orvane::access
