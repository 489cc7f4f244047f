/*
 * Tests the context build with a small asset set whose bytes are never decoded. The checks cover
 * what the finished record holds, and which pieces it references by address instead of copying.
 * They also check that a build panicking on a broken version or window pattern leaves the caller's
 * record at its defaults. Death tests in threadsafe style match the exact standard-error text and
 * status 101 for a panicking build, a thread that cannot start, a failed allocation and too little
 * address space, and show that the allocation guard ends with the build.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "base/panic.h"
#include "commands/test_support.h"

namespace orvane::context {
namespace {

// A set over constant bytes that are not Brotli streams: the build must not
// read them, only box the record.
const std::uint8_t index_bytes[] = {1, 2, 3};
const std::uint8_t main_bytes[] = {4, 5};
const assets::AssetEntry entries[] = {{"/index.html", index_bytes}, {"/main.js", main_bytes}};
const assets::CspHash hashes[] = {{assets::CspHashKind::Script, "'sha256-a'"}};
// No page hashes; BoxesTheAssetSetUnchanged checks by address that the box keeps these same
// arrays.
const assets::EmbeddedAssetSet test_set{entries, hashes, {}};

struct BuiltContext : ::testing::Test {
  // Each test gets a fresh context from the thread body, run on the test's own thread rather than
  // through build_context_on_thread.
  AppContext context = context_thread_body(test_set);
};

TEST_F(BuiltContext, HoldsEveryPiece) {
  EXPECT_EQ(context.config.identifier, "cc.peltrow.orvane");
  ASSERT_EQ(context.config.app.windows.size(), 1u);
  EXPECT_EQ(context.config.app.windows[0].title, "Orvane");

  EXPECT_EQ(context.package.name, "Orvane");
  EXPECT_EQ(context.package.version, (Version{0, 1, 1, "", ""}));
  EXPECT_EQ(to_string(context.package.version), "0.1.1");
  EXPECT_EQ(context.package.authors, "Peltrow");
  EXPECT_EQ(context.package.description, "Cross-platform desktop editor");
  EXPECT_EQ(context.package.package_name, "tarn-editor");

  std::vector<std::string> keys;
  // Keys come in the catalogue's iteration order, which the expected list below must match.
  for (const auto& [key, manifest] : context.authority.catalogue()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window",
                                            "dialog"}));
  // Every allowed command carries exactly one entry, and that entry's first window pattern reads
  // "main".
  EXPECT_EQ(context.authority.allowed_commands().size(), 95u);
  for (const auto& [key, entries] : context.authority.allowed_commands()) {
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].windows.at(0).source(), "main") << key;
  }
  // A window-plugin command is granted to the main window when the request comes from a local
  // origin.
  EXPECT_TRUE(context.authority.resolve_access("plugin:window|title", "main", "main", access::LocalOrigin{}));
}

TEST_F(BuiltContext, ReferencesTheIconPixelsWithoutCopying) {
  ASSERT_TRUE(context.default_window_icon.has_value());
  const Image& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  std::span<const std::uint8_t> rgba = icon.rgba();
  // Same address as the constant table: the icon points at it and holds no copy.
  EXPECT_EQ(rgba.data(), default_window_icon_pixels.data());
  // 32 × 32 pixels × 4 bytes each = 4096.
  ASSERT_EQ(rgba.size(), 4096u);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i], 178) << i;
    ASSERT_EQ(rgba[i + 1], 58) << i;
    ASSERT_EQ(rgba[i + 2], 31) << i;
    ASSERT_EQ(rgba[i + 3], 255) << i;
  }
}

TEST_F(BuiltContext, ReferencesTheTwoGlobalScriptsInOrder) {
  ASSERT_TRUE(context.global_page_scripts.has_value());
  const auto& scripts = *context.global_page_scripts;
  ASSERT_EQ(scripts.size(), 2u);
  // Compared by data pointer, so the vector must hold the constants themselves, in
  // shell-then-dialog order.
  EXPECT_EQ(scripts[0].data(), shell_global_script.data());
  EXPECT_EQ(scripts[1].data(), dialog_global_script.data());
  for (std::string_view s : scripts) {
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), '\n');
  }
}

TEST_F(BuiltContext, BoxesTheAssetSetUnchanged) {
  ASSERT_NE(context.assets, nullptr);
  const auto* boxed = dynamic_cast<const assets::EmbeddedAssets*>(context.assets.get());
  ASSERT_NE(boxed, nullptr);
  const assets::EmbeddedAssetSet& set = boxed->set();
  // Matching pointers and sizes show that EmbeddedAssets keeps the very spans it was given.
  EXPECT_EQ(set.assets.data(), test_set.assets.data());
  EXPECT_EQ(set.assets.size(), test_set.assets.size());
  EXPECT_EQ(set.script_hashes.data(), test_set.script_hashes.data());
  EXPECT_EQ(set.script_hashes.size(), test_set.script_hashes.size());
  EXPECT_EQ(set.page_hashes.size(), 0u);

  std::vector<const std::uint8_t*> walked;
  context.assets->walk(
      [&](std::string_view, std::span<const std::uint8_t> stored) { walked.push_back(stored.data()); });
  // walk visits the stored bytes themselves, in entry order.
  EXPECT_EQ(walked, (std::vector<const std::uint8_t*>{index_bytes, main_bytes}));
  EXPECT_FALSE(context.assets->get("/index.html").has_value());  // stored bytes that do not decode
  // The set's single script hash is reported for /index.html.
  EXPECT_EQ(context.assets->script_hashes("/index.html").size(), 1u);
}

TEST(AbandonedBuild, PanicsAndLeavesTheRecordUntouched) {
  struct Case {
    detail::BuildInputs inputs;
    std::string_view message;
  } cases[] = {
      {{"0.1", "main"}, "called `Result::unwrap()` on an `Err` value: unexpected end of input after the minor version"},
      {{"0.01.1", "main"}, "called `Result::unwrap()` on an `Err` value: leading zero in the minor version"},
      {{"0.1.1", "[main"}, "called `Result::unwrap()` on an `Err` value: unclosed bracket expression"},
  };
  // Each case breaks one input (a short version, a leading zero, an unclosed bracket), and each
  // must panic at context_build_location with unwrap's message.
  for (const Case& c : cases) {
    AppContext context;
    try {
      detail::build_app_context(context, test_set, c.inputs);
      ADD_FAILURE() << "built with " << c.inputs.version << " and " << c.inputs.window_pattern;
    } catch (const base::Panic& p) {
      EXPECT_EQ(p.message(), c.message);
      EXPECT_EQ(p.location().file, "src\\lib");
      EXPECT_EQ(p.location().line, 53u);
      EXPECT_EQ(p.location().column, 14u);
    }
    // The build writes `context` only at its end, so after a panic every field still holds its
    // default.
    EXPECT_EQ(context.assets, nullptr);
    EXPECT_TRUE(context.config.app.windows.empty());
    EXPECT_TRUE(context.authority.catalogue().empty());
    EXPECT_FALSE(context.global_page_scripts.has_value());
  }
}

// Start-up's own step, as the program runs it: the thread's report, then
// start-up's one line, and status 101; no window was ever asked for.
TEST(AbandonedBuildDeathTest, ReportsTheUnwrapThenOneLineAndExitsWith101) {
  // Threadsafe style re-runs the test binary for the child, so the context thread starts in a
  // process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto abandoned = [] {
    // "1.2" stops after the minor version, so the unwrap panics on the context thread;
    // build_context_on_thread then writes its line and exits with 101.
    detail::build_context_on_thread([] { return detail::run_context_thread_body(test_set, {"1.2", "main"}); }, 8 << 20);
  };
  EXPECT_EXIT(abandoned(), ::testing::ExitedWithCode(101),
              "^thread 'gen-app-context' panicked at src\\\\lib:53:14: called `Result::unwrap\\(\\)` on an `Err` "
              "value: unexpected end of input after the minor version\n"
              "the generated application context failed during creation\n$");
}

TEST(AbandonedBuildDeathTest, AThreadThatCannotStartEndsStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A stack of a sixteenth of the largest size_t cannot be allocated, so spawning fails and
  // start-up ends with the 8MiB message and the OS error.
  auto unstartable = [] { detail::build_context_on_thread([] { return std::optional<AppContext>(); }, ~std::size_t{0} >> 4); };
  EXPECT_EXIT(unstartable(), ::testing::ExitedWithCode(101),
              "^thread 'main' panicked: unable to create thread with 8MiB stack: .+ \\(os error [0-9]+\\)\n$");
}

TEST(ContextBuild, RunsToTheEndOnItsThreadAndAsTheThreadsBody) {
  // Runs the whole path (spawn, join, move out), then the thread body alone, which returns an
  // optional.
  AppContext context = build_context_on_thread(test_set);
  EXPECT_EQ(context.authority.allowed_commands().size(), 95u);
  std::optional<AppContext> again = run_context_thread_body(test_set);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->authority.allowed_commands().size(), 95u);
}

constexpr const char* kOutOfMemoryReport =
    "^thread 'gen-app-context' panicked: memory allocation failed\n"
    "the generated application context failed during creation\n$";

// A failed allocation ends the build at once, as a failed step ends it: the
// thread's report, start-up's one line and status 101.
TEST(AllocationFailureDeathTest, EndsAtOnceAsAFailedStepDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failure that threw instead would be caught here and end the child
  // normally, which the death test counts as surviving.
  auto allocate_too_much = [] {
    // While the guard lives, the 2^62-byte request below ends the process with the report before
    // operator new can throw.
    base::EndOnAllocationFailure guard(context_thread_name, context_failure_line);
    try {
      // volatile keeps the allocation and its release from being optimised away.
      void* volatile p = ::operator new(std::size_t{1} << 62);
      ::operator delete(p);
    } catch (const std::bad_alloc&) {
    }
    std::exit(0);
  };
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_DEATH(allocate_too_much(), "");  // the sanitizer's allocator reports and aborts first
#else
  EXPECT_EXIT(allocate_too_much(), ::testing::ExitedWithCode(101), kOutOfMemoryReport);
#endif
}

// Start-up's step with 8 to 12 MiB of address space left: too little for the
// thread's stack, or for the build on it. Either way one report and status
// 101, never an abort.
TEST(AllocationFailureDeathTest, StartUpWithLittleAddressSpaceLeftEndsWith101) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process on any failed allocation";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Either ending is accepted: the out-of-memory report from the build's thread, or the spawn
  // failure from main.
  const std::string reports = std::string("(") + kOutOfMemoryReport +
                              ")|(^thread 'main' panicked: unable to create thread with 8MiB stack: [^\n]+\n$)";
  // With 8, 10 or 12 MiB above current use, the 8 MiB stack may or may not fit, so the failure can
  // land in either place.
  for (std::size_t mib : {8, 10, 12}) {
    auto start_up = [mib] {
      // Exit status 2 marks a limit that could not be set, which fails the expectation of 101
      // instead of passing it.
      if (!commands::testing::limit_address_space(mib << 20)) std::exit(2);
      build_context_on_thread(test_set);
      std::exit(0);
    };
    EXPECT_EXIT(start_up(), ::testing::ExitedWithCode(101), reports) << mib << " MiB left";
  }
}

// The ending belongs to the build: after it, a command that runs out of
// memory replies with the reason, and the editor goes on.
TEST(AllocationFailureDeathTest, EndsWithTheBuild) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process on any failed allocation";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto read_a_file_larger_than_memory = [] {
    // The build runs first, so its allocation guard has come and gone before the large read.
    std::optional<AppContext> context = run_context_thread_body(test_set);
    // 1 GiB that takes no room on disk: sparse, and unnamed once open.
    std::string name = (std::filesystem::temp_directory_path() / "orvane-large-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    // Unlinked at once and extended with ftruncate, the file takes no disk blocks and reaches
    // read_file through /proc/self/fd.
    if (fd < 0 || ::unlink(name.c_str()) != 0 || ::ftruncate(fd, off_t{1} << 30) != 0) std::exit(2);
    // 256 MiB of headroom is far less than the 1 GiB that reading the whole file would need.
    if (!commands::testing::limit_address_space(std::size_t{256} << 20)) std::exit(2);
    // Starts as a success with empty JSON, so a command that never replies exits with 1.
    commands::CommandReplyValue reply{true, ""};
    commands::dispatch_command({"read_file", commands::testing::Json{{"path", "/proc/self/fd/" + std::to_string(fd)}},
                                commands::CommandReply([&](commands::CommandReplyValue v) { reply = std::move(v); })});
    std::fprintf(stderr, "%s\n", reply.json.c_str());
    // Exits 0 only for an error reply, whose JSON text, printed above, must be the out-of-memory
    // message.
    std::exit(reply.ok ? 1 : 0);
  };
  EXPECT_EXIT(read_a_file_larger_than_memory(), ::testing::ExitedWithCode(0),
              "^\"Couldn't read /proc/self/fd/[0-9]+: out of memory\"\n$");
}

}  // namespace
}  // namespace orvane::context
