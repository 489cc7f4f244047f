/*
 * Drives route_call through a fixture holding two authorities, the program's grant as built and
 * one with the app-command switch on, plus a service list of a stub dialog service and the shell's
 * services. A table of calls is checked against the order of route_call's decisions, the app
 * service's operations are run for their replies, and ServiceList's replacement rule is checked on
 * its own.
 */
#include "bridge/routing.h"

#include "access/grant.h"
#include "access/manifests.h"
#include "bridge/app_service.h"

#include <gtest/gtest.h>

namespace orvane::bridge {
namespace {

// Its hex text is kKeyText below; the table varies that text by case and by length.
const LaunchKey kKey = LaunchKey::from_bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                              0xcc, 0xdd, 0xee, 0xff});
constexpr std::string_view kKeyText = "00112233445566778899aabbccddeeff";

// The program's grant with the app-command switch on, and one page command
// put on the list for the main window.
access::PermissionGrant switched_grant() {
  // The program's grant as built; value() assumes building succeeds.
  access::PermissionGrant grant = access::build_permission_grant().value();
  grant.app_command_switch = true;
  // write_file gets a copy of the first entry for plugin:dialog|open, so it is admitted exactly
  // where that one is: the main window of the page origin, as the table's switched rows show.
  grant.allowed.emplace("write_file", std::vector{grant.allowed.at("plugin:dialog|open").at(0)});
  return grant;
}

// Picks which of the fixture's two authorities route() hands to route_call.
enum class Switch { off, on };

struct Routing : ::testing::Test {
  // Both authorities share the same catalogue and differ only in their grant.
  access::LockedAccessAuthority authority{
      access::AccessAuthority(access::build_catalogue(), access::build_permission_grant().value())};
  access::LockedAccessAuthority switched{access::AccessAuthority(access::build_catalogue(), switched_grant())};
  ServiceList services;
  void SetUp() override {
    // A stub dialog service answering message, open and save; its run does nothing, since the
    // routing table never calls it.
    services.add(Service{.name = "dialog", .operations = {"message", "open", "save"}, .run = [](ServiceCall) {}});
    context::ContextConfig config;
    config.identifier = "cc.peltrow.orvane";
    // The shell's services from a package named Orvane at version 0.1.1 and the configuration's
    // identifier, which the app service's replies are later checked against.
    for (Service& s : shell_services({"Orvane", context::parse_version("0.1.1").value(), {}, {}, {}}, config)) {
      services.add(std::move(s));
    }
  }
  Route route(std::string_view name, std::string_view key = kKeyText, std::string_view origin = "app://localhost",
              std::string_view address = "app://localhost/index.html", std::string_view window = "main",
              Switch app_commands = Switch::off) {
    // The same label is passed as both window and web view label, so each row's window stands for
    // both.
    return route_call({name, key, origin, address, window, window}, kKey,
                      app_commands == Switch::on ? switched : authority, services);
  }
};

// What a route comes to, as text, so that a table can say it.
std::string describe(const Route& r) {
  // One string per route kind, so that a table row can state the expected outcome as text.
  if (std::holds_alternative<route::Drop>(r)) return "drop";
  if (const auto* x = std::get_if<route::Refusal>(&r)) return "refuse: " + x->text;
  if (const auto* x = std::get_if<route::NotFound>(&r)) return "not found: " + x->text;
  if (const auto* x = std::get_if<route::ServiceOperation>(&r)) return "service " + x->service->name + " " + x->operation;
  // Whatever is left is PageCommand, the one remaining alternative.
  return "page command";
}

// Each row gives name, key, script origin, page address, window, expected description and an
// optional switch; rows are grouped by the step of route_call that decides them, and "nonsense"
// with key "x" shows the name is never looked at after a wrong key.
TEST_F(Routing, DecidesEachCallInOrder) {
  struct Case {
    std::string_view name, key, origin, address, window, expected;
    // Off unless a row says otherwise, matching route()'s default.
    Switch app_commands = Switch::off;
  } cases[] = {
      // The key first: nothing else is looked at.
      {"read_file", "", "app://localhost", "app://localhost/index.html", "main", "drop"},
      {"read_file", "00112233445566778899AABBCCDDEEFF", "app://localhost", "app://localhost/", "main", "drop"},
      {"plugin:dialog|open", "00112233445566778899aabbccddeef", "app://localhost", "app://localhost/", "main", "drop"},
      {"nonsense", "x", "http://evil.test", "http://evil.test/", "main", "drop"},
      // The dialog service's operations, admitted for the main window of the page origin.
      {"plugin:dialog|open", kKeyText, "app://localhost", "app://localhost/index.html", "main", "service dialog open"},
      {"plugin:dialog|save", kKeyText, "app://localhost", "app://localhost/", "main", "service dialog save"},
      {"plugin:dialog|message", kKeyText, "app://localhost", "app://localhost/", "main", "service dialog message"},
      {"plugin:dialog|open", kKeyText, "app://localhost", "app://localhost/", "other",
       "refuse: Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|open", kKeyText, "http://evil.test", "http://evil.test/", "main",
       "refuse: Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|open", kKeyText, "app://localhost", "http://evil.test/", "main",
       "refuse: Command plugin:dialog|open not allowed by ACL"},
      // Off the list.
      {"plugin:dialog|confirm", kKeyText, "app://localhost", "app://localhost/", "main",
       "refuse: Command plugin:dialog|confirm not allowed by ACL"},
      {"plugin:window|close", kKeyText, "app://localhost", "app://localhost/", "main",
       "refuse: Command plugin:window|close not allowed by ACL"},
      {"plugin:fs|read_file", kKeyText, "app://localhost", "app://localhost/", "main",
       "refuse: Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:dialog", kKeyText, "app://localhost", "app://localhost/", "main",
       "refuse: Command plugin:dialog not allowed by ACL"},
      // On the list, but nobody answers: named by the part after "|".
      {"plugin:window|title", kKeyText, "app://localhost", "app://localhost/", "main", "not found: Command title not found"},
      {"plugin:app|bundle_type", kKeyText, "app://localhost", "app://localhost/", "main",
       "not found: Command bundle_type not found"},
      {"plugin:app|name", kKeyText, "app://localhost", "app://localhost/", "main", "service app name"},
      // The page's own commands: from the page origin without the list, else refused.
      {"read_file", kKeyText, "app://localhost", "app://localhost/index.html", "main", "page command"},
      {"no_such_command", kKeyText, "app://localhost", "app://localhost/", "main", "page command"},
      {"write_file", kKeyText, "app://localhost", "about:blank", "main", "refuse: Command write_file not allowed by ACL"},
      {"write_file", kKeyText, "http://localhost", "app://localhost/", "main",
       "refuse: Command write_file not allowed by ACL"},
      {"app_info", kKeyText, "app://localhost", "app://localhostile/", "main",
       "refuse: Command app_info not allowed by ACL"},
      // With the app-command switch on, the page's own commands need an entry too.
      {"read_file", kKeyText, "app://localhost", "app://localhost/index.html", "main",
       "refuse: Command read_file not allowed by ACL", Switch::on},
      {"write_file", kKeyText, "app://localhost", "app://localhost/index.html", "main", "page command", Switch::on},
      {"write_file", kKeyText, "app://localhost", "app://localhost/index.html", "other",
       "refuse: Command write_file not allowed by ACL", Switch::on},
      {"write_file", kKeyText, "http://evil.test", "http://evil.test/", "main",
       "refuse: Command write_file not allowed by ACL", Switch::on},
      {"plugin:dialog|open", kKeyText, "app://localhost", "app://localhost/", "main", "service dialog open", Switch::on},
  };
  // The row's name, origin and switch go into the failure message, so that a failing row can be
  // found.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(route(c.name, c.key, c.origin, c.address, c.window, c.app_commands)), c.expected)
        << c.name << " " << c.origin << (c.app_commands == Switch::on ? " switch on" : "");
  }
}

TEST_F(Routing, TheAppServiceAnswersFromThePackageAndTheConfiguration) {
  std::vector<std::string> replies;
  for (const char* op : {"name", "version", "identifier"}) {
    // Only the name is given; the defaults are the right key, the page origin and address, the
    // main window, and the switch off.
    auto r = route(std::string("plugin:app|") + op);
    ASSERT_TRUE(std::holds_alternative<route::ServiceOperation>(r)) << op;
    const auto& to = std::get<route::ServiceOperation>(r);
    // Runs the operation with an empty argument object; the reply callback collects each answer's
    // JSON text.
    to.service->run({to.operation, nlohmann::ordered_json::object(),
                     commands::CommandReply([&](commands::CommandReplyValue v) { replies.push_back(v.json); })});
  }
  // The replies are JSON strings, hence the inner quotation marks.
  EXPECT_EQ(replies, (std::vector<std::string>{"\"Orvane\"", "\"0.1.1\"", "\"cc.peltrow.orvane\""}));
}

TEST(ServiceList, AServiceOfTheSameNameReplacesTheEarlierInItsPlace) {
  ServiceList list;
  std::vector<std::string> initialised;
  // Each service's initialise records its tag, so the calls made show which service stayed in the
  // list.
  auto service = [&](std::string name, std::string tag) {
    return Service{.name = name, .initialise = [&initialised, tag] { initialised.push_back(tag); }};
  };
  list.add(service("dialog", "first dialog"));
  list.add(service("path", "path"));
  list.add(service("dialog", "second dialog"));
  // The second dialog took the first one's place, ahead of path, rather than going to the end.
  EXPECT_EQ(list.names(), (std::vector<std::string>{"dialog", "path"}));
  list.initialise_all();
  // Only the second dialog's initialise runs, since the first was overwritten.
  EXPECT_EQ(initialised, (std::vector<std::string>{"second dialog", "path"}));
}

}  // namespace
}  // namespace orvane::bridge
