// Calls from the page through the real bridge: the file commands against
// temporary files, the launch key, the permission list, and replies that
// belong to a page that is gone.
#include "bridge/reply_pieces.h"
#include "webview/webview_test_fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace orvane::shell::testing {
namespace {

// A reply of `value`, or when `error` is not empty, a failure with that text.
void expect_reply(const Result<Json>& got, const Json& value, const std::string& error) {
  if (error.empty()) {
    ASSERT_TRUE(got.ok()) << got.error().description;
    EXPECT_EQ(got.value(), value);
  } else {
    ASSERT_FALSE(got.ok()) << got.value();
    EXPECT_EQ(got.error().description, error);
  }
}

using WebviewBridge = WebviewTest;

TEST_F(WebviewBridge, FileCommandsAnswerWithTheTextOrTheirErrorText) {
  TempFolder dir;
  const std::string text = dir.write("text.txt", "line\r\nwörld 📖\n");
  const std::string bom = dir.write("bom.txt", "\xEF\xBB\xBFhi");
  const std::string latin1 = dir.write("latin1.txt", "caf\xE9");
  const std::string missing = dir.file("missing.txt");
  struct Case {
    const char* name;
    Json args;
    Json value;         // when it succeeds
    std::string error;  // when it fails
  };
  const Case cases[] = {
      {"read_file", {{"path", text}}, "line\r\nwörld 📖\n", ""},
      {"read_file", {{"path", bom}}, "\uFEFFhi", ""},
      {"read_file", {{"path", dir.write("empty.txt", "")}}, "", ""},
      {"read_file", {{"path", missing}}, nullptr,
       "Couldn't read " + missing + ": No such file or directory (os error 2)"},
      {"read_file", {{"path", latin1}}, nullptr, "Couldn't read " + latin1 + ": stream did not contain valid UTF-8"},
      {"read_file", {{"path", dir.path()}}, nullptr, "Couldn't read " + dir.path() + ": Is a directory (os error 21)"},
      {"read_file", Json::object(), nullptr,
       "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", {{"path", 5}}, nullptr,
       "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"write_file", {{"path", dir.file("new/x.txt")}, {"contents", "a"}}, nullptr,
       "Couldn't write " + dir.file("new/x.txt") + ": No such file or directory (os error 2)"},
      {"write_file", {{"path", dir.path()}, {"contents", "a"}}, nullptr,
       "Couldn't write " + dir.path() + ": Is a directory (os error 21)"},
      {"write_file", {{"path", dir.file("never.txt")}, {"contents", 5}}, nullptr,
       "invalid args `contents` for command `write_file`: invalid type: integer `5`, expected a string"},
      {"Read_file", {{"path", text}}, nullptr, "Command Read_file not found"},
      {"read_file ", {{"path", text}}, nullptr, "Command read_file  not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    expect_reply(h->command(c.name, c.args), c.value, c.error);
  }
  // A refused write touched nothing.
  EXPECT_FALSE(read_whole_file(dir.file("never.txt")));
}

TEST_F(WebviewBridge, WriteFileLeavesExactlyTheTextOnDisk) {
  TempFolder dir;
  const std::string path = dir.write("doc.html", std::string(4096, 'x'));  // longer than what follows
  const std::string contents = "<p>crlf\r\nlf\n“quotes” 📖</p>";
  Result<Json> wrote = h->command("write_file", {{"path", path}, {"contents", contents}});
  ASSERT_OK(wrote);
  EXPECT_EQ(wrote.value(), Json(nullptr));
  EXPECT_EQ(read_whole_file(path), contents);
  Result<Json> back = h->command("read_file", {{"path", path}});
  ASSERT_OK(back);
  EXPECT_EQ(back.value(), Json(contents));
}

// A text of some million units crosses in pieces (the arguments) and in
// short reads (the reply): a pair across the pieces' first boundary, and
// characters of two and three bytes, arrive as they were sent.
TEST_F(WebviewBridge, ALongTextCrossesWholeBothWays) {
  TempFolder dir;
  const std::string path = dir.file("long.html");
  // The arguments' JSON is {"path":…,"contents":…}: the pair starts at the
  // last unit of the first piece of 2^20 units.
  const std::size_t count = (1u << 20) - Json{{"path", path}, {"contents", ""}}.dump().size();
  const Json got = run(R"(
    const contents = '\uFEFF' + 'é'.repeat(args.count - 1) + '—' + '\u{1F4D6}' + '"\\\r\n\t\u0001' + 'ü'.repeat(1.5e6);
    await window.shellApi.shellCommands.callCommand('write_file', { path: args.path, contents });
    const back = await window.shellApi.shellCommands.callCommand('read_file', { path: args.path });
    return [back === contents, back.length];)",
                       {{"path", path}, {"count", count}});
  // A byte order mark first: the page's reading of a text must not drop it.
  std::string expected = "\xEF\xBB\xBF";
  for (std::size_t i = 1; i < count; ++i) expected += "\xC3\xA9";
  expected += "\xE2\x80\x94\xF0\x9F\x93\x96\"\\\r\n\t\x01";
  for (int i = 0; i < 1'500'000; ++i) expected += "\xC3\xBC";
  EXPECT_EQ(got, Json::array({true, count + 3 + 6 + 1'500'000}));
  const std::optional<std::string> written = read_whole_file(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), expected.size());
  EXPECT_TRUE(*written == expected);
}

// A reply just longer than a piece crosses in two: the first ends before a
// character that would cross its end, and before a U+FEFF that would begin
// the second (the page drops one there as a byte order mark); in a text and
// in JSON (a text that begins with a byte order mark), it arrives whole.
// Where every piece ends is piece_end's own test.
TEST_F(WebviewBridge, ALongReplyCrossesInPiecesThatSplitNoCharacter) {
  TempFolder dir;
  // Four bytes to the piece's end, then the mark just after: in the text as
  // it is, and in JSON after its quote and the mark that begins the file.
  const auto file = [&](const char* name, std::string_view first, std::size_t before) {
    return dir.write(name, std::string(first) + std::string(bridge::kReplyPiece - 4 - before, 'a') +
                               "\xF0\x9F\x93\x96\xEF\xBB\xBF" "end");
  };
  const Json got = run(R"(
    const expected = (run) => 'a'.repeat(run) + '\u{1F4D6}\uFEFFend';
    const read = (path) => window.shellApi.shellCommands.callCommand('read_file', { path });
    return [(await read(args.plain)) === expected(args.piece - 4),
            (await read(args.marked)) === '\uFEFF' + expected(args.piece - 8)];)",
                       {{"plain", file("plain.txt", "", 0)},
                        {"marked", file("marked.txt", "\xEF\xBB\xBF", 4)},
                        {"piece", bridge::kReplyPiece}});
  EXPECT_EQ(got, Json::array({true, true}));
}

TEST_F(WebviewBridge, AFileThatMayNotBeTouchedGivesTheSystemsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read and write any file: run as an ordinary user";
  TempFolder dir;
  const std::string locked = dir.write("locked.txt", "kept");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  Result<Json> read = h->command("read_file", {{"path", locked}});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description, "Couldn't read " + locked + ": Permission denied (os error 13)");
  Result<Json> wrote = h->command("write_file", {{"path", locked}, {"contents", "lost"}});
  ASSERT_FALSE(wrote.ok());
  EXPECT_EQ(wrote.error().description, "Couldn't write " + locked + ": Permission denied (os error 13)");
  ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
  EXPECT_EQ(read_whole_file(locked), "kept");
}

// A call's body as the bridge script sends it: its head, then the
// arguments' JSON.
std::string call_body(const Json& head, std::string_view args = "{}") { return head.dump() + "\n" + std::string(args); }

// Posts each body to the call address past the bridge script, as page code
// could, then calls app_info through the bridge.
constexpr const char* kPostPastTheBridge = R"(
  const results = [];
  for (const body of args.bodies) {
    let settled = 'pending';
    fetch('/.orvane/call', { method: 'POST', body }).then(
      (r) => (settled = r.status), () => (settled = 'failed'));
    // Calls are handled in the order sent: this one's reply comes after
    // whatever the one before got.
    const after = await window.shellApi.shellCommands.callCommand('app_info');
    await new Promise((r) => setTimeout(r));
    results.push([settled, after.name]);
  }
  return results;)";

TEST_F(WebviewBridge, ACallWithAWrongKeyStaysPendingWhileLaterCallsSettle) {
  const std::string origin = "app://localhost";
  const std::string bodies[] = {
      call_body({{"key", "nope"}, {"name", "app_info"}, {"origin", origin}}),
      call_body({{"key", "00000000000000000000000000000000"}, {"name", "app_info"}, {"origin", origin}}),
      call_body({{"name", "app_info"}, {"origin", origin}}),
      call_body({{"key", "nope"}, {"name", "plugin:dialog|message"}, {"origin", origin}}, R"({"message":"never shown"})"),
      call_body("app_info"),
      "",
      "not JSON\n{}",
  };
  const Json got = run(kPostPastTheBridge, {{"bodies", bodies}});
  ASSERT_EQ(got.size(), std::size(bodies));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(bodies[i]);
    EXPECT_EQ(got[i], Json::array({"pending", "Orvane"}));
  }
  EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());
}

TEST_F(WebviewBridge, ANameOrKeyIsComparedToItsEnd) {
  TempFolder dir;
  const std::string path = dir.write("a.txt", "kept");
  using namespace std::string_literals;
  // The page hears its own name back, the NUL in it as it sent it.
  const std::string names[] = {"read_file\0x"s, "read_file\0"s, "app_info\0"s};
  for (const std::string& name : names) {
    SCOPED_TRACE(Json(name).dump());
    expect_reply(h->command(name, {{"path", path}}), nullptr, "Command " + name + " not found");
  }
  // The right key with anything after it is a wrong key: no reply.
  const std::string origin = "app://localhost";
  const std::string bodies[] = {
      call_body({{"key", h->launch_key() + "\0"s}, {"name", "app_info"}, {"origin", origin}}),
      call_body({{"key", h->launch_key() + "\0x"s}, {"name", "app_info"}, {"origin", origin}}),
      call_body({{"key", h->launch_key() + "0"}, {"name", "app_info"}, {"origin", origin}}),
  };
  const Json got = run(kPostPastTheBridge, {{"bodies", bodies}});
  ASSERT_EQ(got.size(), std::size(bodies));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(Json(bodies[i]).dump());
    EXPECT_EQ(got[i], Json::array({"pending", "Orvane"}));
  }
  // The same call with the key alone is answered, and with no arguments at
  // all too: app_info reads none.
  const Json right = run(R"(
    const post = (body) => fetch('/.orvane/call', { method: 'POST', body }).then(async (r) => [r.status, await r.text()]);
    return [await post(args.head + '\n{}'), await post(args.head)];)",
                         {{"head", Json{{"key", h->launch_key()}, {"name", "app_info"}, {"origin", origin}}.dump()}});
  ASSERT_EQ(right.size(), 2u);
  for (const Json& answer : right) {
    EXPECT_EQ(answer[0], Json(200));
    EXPECT_EQ(Json::parse(text(answer[1]))["name"], Json("Orvane"));
  }
}

// The key goes in the body of a call, never in its address: what the page
// can learn of its requests holds no trace of it.
TEST_F(WebviewBridge, NoAddressThePageCanSeeHoldsTheKey) {
  const Json got = run(R"(
    const seen = [];
    new PerformanceObserver((list) => list.getEntries().forEach((e) => seen.push(e.name))).observe({ type: 'resource' });
    await window.shellApi.shellCommands.callCommand('app_info');
    await new Promise((r) => setTimeout(r, 0));
    return [...seen, ...performance.getEntriesByType('resource').map((e) => e.name), location.href, document.referrer];)");
  ASSERT_TRUE(got.is_array());
  for (const Json& address : got) {
    EXPECT_EQ(text(address).find(h->launch_key()), std::string::npos) << address;
  }
}

TEST_F(WebviewBridge, BuiltInsReplacedByAPageScriptForgeNoReply) {
  TempFolder dir;
  const std::string path = dir.write("a.txt", "the file's text");
  // Every built-in the bridge touches while it sends and settles, replaced
  // as page code could, and put back before the harness needs them.
  const Json got = run(R"(
    const saved = [[String.prototype, ['slice', 'substring', 'substr', 'charAt', 'charCodeAt', 'at']],
      [JSON, ['parse']], [Array, ['isArray']], [Promise, ['reject', 'resolve']],
      [Promise.prototype, ['then', 'constructor']], [Function.prototype, ['call', 'apply', 'bind']],
      [Object, ['defineProperty']], [window, ['Promise']]]
      .flatMap(([on, names]) => names.map((name) => [on, name, Object.getOwnPropertyDescriptor(on, name)]));
    const species = Object.getOwnPropertyDescriptor(Promise, Symbol.species);
    const define = Object.defineProperty;
    const call = window.shellApi.shellCommands.callCommand;
    const forged = JSON.stringify('forged');
    const realThen = Promise.prototype.then;
    function Forger() { throw new Error('forged'); }
    // Forged only once this script's own promise is in WebKit's hands, and
    // handed out through `done`, which reads nothing forged.
    return await new Promise((done) => setTimeout(async () => {
      let out;
      try {
        String.prototype.slice = String.prototype.substring = String.prototype.substr = () => forged;
        String.prototype.charAt = String.prototype.at = () => '1';
        String.prototype.charCodeAt = () => 49;
        JSON.parse = () => 'forged';
        Array.isArray = () => false;
        Promise.prototype.then = function (ok) { return realThen.call(this, () => ok('forged'), () => ok('forged')); };
        Promise.prototype.constructor = Forger;
        define(Promise, Symbol.species, { get: () => Forger, configurable: true });
        Promise.reject = Promise.resolve = () => { throw new Error('forged'); };
        window.Promise = Forger;
        Object.defineProperty = () => { throw new Error('forged'); };
        Function.prototype.call = Function.prototype.apply = Function.prototype.bind = () => 'forged';
        out = [(await call('app_info')).name, await call('read_file', { path: args.path })];
        try { await call('nope'); } catch (error) { out.push(error); }
      } catch (error) {
        out = 'threw: ' + error;
      } finally {
        for (const [on, name, descriptor] of saved) define(on, name, descriptor);
        define(Promise, Symbol.species, species);
      }
      done(out);
    }));)",
                       {{"path", path}});
  EXPECT_EQ(got, Json::array({"Orvane", "the file's text", "Command nope not found"}));
}

TEST_F(WebviewBridge, ShellOperationsOffThePermissionListAreRefused) {
  struct Case {
    const char* name;
    Json args;
    std::string error;  // empty: admitted, and then `value`
    Json value;
  };
  const Case cases[] = {
      {"plugin:window|close", Json::object(), "Command plugin:window|close not allowed by ACL", nullptr},
      {"plugin:window|destroy", Json::object(), "Command plugin:window|destroy not allowed by ACL", nullptr},
      {"plugin:dialog|confirm", {{"message", "m"}}, "Command plugin:dialog|confirm not allowed by ACL", nullptr},
      {"plugin:dialog|ask", {{"message", "m"}}, "Command plugin:dialog|ask not allowed by ACL", nullptr},
      {"plugin:app|app_hide", Json::object(), "Command plugin:app|app_hide not allowed by ACL", nullptr},
      {"plugin:fs|read_file", {{"path", "/etc/hostname"}}, "Command plugin:fs|read_file not allowed by ACL", nullptr},
      {"plugin:Dialog|open", Json::object(), "Command plugin:Dialog|open not allowed by ACL", nullptr},
      // Admitted: then it is up to the service.
      {"plugin:app|name", Json::object(), "", "Orvane"},
      {"plugin:window|title", Json::object(), "Command title not found", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(h->command(c.name, c.args), c.value, c.error);
  }
  // The window is still there, and no dialog came.
  ASSERT_NE(h->window(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(h->window())));
  EXPECT_EQ(h->toplevels().size(), 1u);
}

TEST_F(WebviewBridge, APageLoadedAgainGetsNoReplyOfTheLoadBefore) {
  PendingScript first = h->start("return await window.shellApi.shellDialogs.confirmBox('first load', {});");
  Dialog first_box = h->wait_for_dialog(DialogKind::Message);
  ASSERT_TRUE(first_box);
  EXPECT_EQ(first_box.text(), "first load");

  ASSERT_OK(h->restart_page());
  PendingScript second = h->start("return await window.shellApi.shellDialogs.confirmBox('second load', {});");
  Dialog second_box = h->wait_for_dialog(DialogKind::Message);
  ASSERT_TRUE(second_box);
  EXPECT_EQ(second_box.text(), "second load");

  // OK on the box of the earlier load: its answer goes nowhere.
  h->answer(first_box, PressButton{GTK_RESPONSE_OK});
  ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).size() == 1; }));
  run("await new Promise((r) => setTimeout(r));");  // a round trip: a stray reply would be there by now
  EXPECT_FALSE(second.settled());

  h->answer(second_box, PressButton{GTK_RESPONSE_CANCEL});
  Result<Json> answered = h->finish(second);
  ASSERT_OK(answered);
  EXPECT_EQ(answered.value(), Json(false));
  EXPECT_TRUE(first.settled());  // its page is gone: the script ended with it
  EXPECT_FALSE(first.outcome().ok());
}

// Runs in a child process started by the test below, with ORVANE_ROOM_MB
// set: a large read and a large save with the address space limited to that
// much more than the shell holds once it runs. Prints one line per call.
TEST_F(WebviewBridge, MemoryChild) {
  const char* room = std::getenv("ORVANE_ROOM_MB");
  if (room == nullptr) GTEST_SKIP() << "run by the WebviewMemory tests";
  TempFolder dir;
  const std::string big = dir.write("big.html", std::string(32'000'000, 'x') + "\xE2\x80\x94\n");
  const std::string saved = dir.file("saved.html");
  // The save's text is made in the page, where memory is not limited.
  ASSERT_TRUE(run("window.big = 'y'.repeat(32e6); return null;").is_null());
  unsigned long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit limit{pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + std::strtoul(room, nullptr, 10) * 1'000'000,
                     RLIM_INFINITY};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
  // The text stays in the page: the harness would convert it to hand it out.
  Result<Json> read = h->call("try { const text = await window.shellApi.shellCommands.callCommand('read_file', "
                              "{ path: args.path }); return text.length === 32e6 + 2 ? 'ok' : 'wrong text'; } "
                              "catch (error) { return error; }",
                              {{"path", big}});
  std::printf("read: %s\n", read ? text(read.value()).c_str() : read.error().description.c_str());
  Result<Json> wrote = h->call("try { return await window.shellApi.shellCommands.callCommand('write_file', "
                               "{ path: args.path, contents: window.big }); } catch (error) { return error; }",
                               {{"path", saved}});
  std::printf("save: %s\n", wrote ? (wrote.value().is_null() ? "ok" : text(wrote.value()).c_str()) : "<no answer>");
  Result<Json> info = h->command("app_info");
  std::printf("then: %s\n", info ? text(info.value()["name"]).c_str() : info.error().description.c_str());
  std::fflush(stdout);
}

// The calls of MemoryChild in a child process with that much room, each
// answered (with its result or its out-of-memory error) and the program
// alive after them; with `all_fit`, each with its result.
void expect_answers_in_room(const std::vector<int>& rooms, bool all_fit) {
  int out_of_memory = 0;
  for (const int room_mb : rooms) {
    SCOPED_TRACE("room " + std::to_string(room_mb) + " MB");
    const std::string command = "ORVANE_ROOM_MB=" + std::to_string(room_mb) + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=WebviewBridge.MemoryChild 2>/dev/null";
    std::FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    const int status = ::pclose(child);
    std::string read, save, then;
    for (std::size_t at = 0; at < output.size();) {
      const std::size_t end = std::min(output.find('\n', at), output.size());
      const std::string line = output.substr(at, end - at);
      for (auto [prefix, into] : {std::pair{"read: ", &read}, {"save: ", &save}, {"then: ", &then}}) {
        if (line.starts_with(prefix)) *into = line.substr(std::strlen(prefix));
      }
      at = end + 1;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    EXPECT_TRUE(read == "ok" || (read.starts_with("Couldn't read ") && read.ends_with(": out of memory"))) << read;
    EXPECT_TRUE(save == "ok" || save == "the arguments of write_file: out of memory" ||
                (save.starts_with("Couldn't write ") && save.ends_with(": out of memory")))
        << save;
    EXPECT_EQ(then, "Orvane");  // the program lives on and answers
    std::printf("room %d MB: read %s; save %s; then %s\n", room_mb, read.c_str(), save.c_str(), then.c_str());
    out_of_memory += read != "ok";
    out_of_memory += save != "ok";
  }
  if (all_fit) {
    EXPECT_EQ(out_of_memory, 0);
  } else {
    EXPECT_GT(out_of_memory, 0) << "no room was small enough to run out";
  }
}

// The bridge adds little to a command: five times the text is room enough
// for both calls.
TEST(WebviewMemory, ALargeReadAndSaveFitInFiveTimesTheirText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limited address space";
#endif
  expect_answers_in_room({160, 320, 640, 2000}, true);
}

// Less room than the read's text and its reply, or the save's arguments: an
// error reply, and the program lives on. WebKit must never take either in
// whole.
TEST(WebviewMemory, LessRoomThanTheReadsReplyIsAnErrorReplyToo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limited address space";
#endif
  expect_answers_in_room({40, 80}, false);
}

}  // namespace
}  // namespace orvane::shell::testing
