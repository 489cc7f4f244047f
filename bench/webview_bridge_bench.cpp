// What the command bridge adds to the file commands, in the desktop
// program's own web view: for reads and saves of 5, 20 and 200 MB, the time
// and the host's peak memory of the call through the bridge (page to reply)
// beside the command alone, from one run. Prints a table; asserts nothing.
//   tools/with-xvfb.sh build/host-release/orvane_bridge_bench [MB ...]
#include "commands/dispatch.h"
#include "webview/webview_harness.h"
#include "proc_status.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testing = orvane::shell::testing;
namespace commands = orvane::commands;
using Clock = std::chrono::steady_clock;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "orvane_bridge_bench: %s\n", what.c_str());
  return 1;
}

struct Figure {
  double ms = 0;
  double peak_mb = 0;  // above what the process held before
};

// The median time of `runs`, and the largest peak among them.
Figure measure(int runs, const std::function<bool()>& work) {
  std::vector<double> times;
  Figure out;
  for (int i = 0; i < runs; ++i) {
    // Memory freed by the run before goes back to the system, so that this
    // run's taking it again counts: a heap that keeps it hid a 5 MB copy.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak is now what the process holds
    const long before = status_kb("VmRSS");
    const Clock::time_point start = Clock::now();
    if (!work()) return {-1, -1};
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    out.peak_mb = std::max(out.peak_mb, (status_kb("VmHWM") - before) / 1e3);
  }
  std::sort(times.begin(), times.end());
  out.ms = times[times.size() / 2];
  return out;
}

bool dispatch(const char* name, nlohmann::ordered_json args) {
  bool ok = false;
  commands::dispatch_command({name, std::move(args), commands::CommandReply([&](commands::CommandReplyValue v) { ok = v.ok; })});
  return ok;
}

void row(const char* what, double mb, const Figure& bridge, const Figure& command) {
  std::printf("%-6s %5.0f MB | %9.1f ms %9.1f ms  %6.2f x | %8.1f MB %8.1f MB  %6.2f x\n", what, mb, bridge.ms, command.ms,
              bridge.ms / command.ms, bridge.peak_mb, command.peak_mb, bridge.peak_mb / command.peak_mb);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Sizes in MB may be given as arguments; by default 5, 20 and 200.
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {5, 20, 200};
  orvane::Result<testing::WebviewHarness*> shared = testing::WebviewHarness::shared();
  if (!shared) return fail(shared.error().description);
  testing::WebviewHarness& h = *shared.value();
  const testing::Duration long_wait{600'000};
  testing::TempFolder dir;
  const std::string path = dir.file("big.html");

  std::printf("                 |        time: bridge, command, ratio |     peak memory: bridge, command, ratio\n");
  for (const double mb : sizes) {
    // Prose with a dash and quotation marks beyond ASCII, and CR LF ends.
    const std::string line = "<p>In the beginning God created the heaven and the earth \xE2\x80\x94 \xE2\x80\x9CGenesis 1:1\xE2\x80\x9D</p>\r\n";
    std::string text;
    while (text.size() < mb * 1e6) text += line;
    { std::ofstream(path, std::ios::binary) << text; }
    const nlohmann::ordered_json read_args = {{"path", path}};
    const int runs = mb > 100 ? 3 : 5;

    const Figure read_command = measure(runs, [&] { return dispatch("read_file", read_args); });
    const Figure read_bridge = measure(runs, [&] {
      orvane::Result<testing::Json> got = h.call(
          "window.bench = await window.shellApi.shellCommands.callCommand('read_file', args); return window.bench.length;",
          read_args, long_wait);
      return got && got.value() == testing::Json(text.size() - (text.size() / line.size()) * 6);
    });
    if (read_bridge.ms < 0) return fail("the read through the bridge failed");
    row("read", mb, read_bridge, read_command);

    // The page holds the text already (read above); the command is handed
    // its request made, as the bridge hands it over.
    nlohmann::ordered_json request;
    const Figure save_command = measure(runs, [&] {
      request = {{"path", path}, {"contents", text}};
      return dispatch("write_file", std::move(request));
    });
    const Figure save_bridge = measure(runs, [&] {
      orvane::Result<testing::Json> got = h.call(
          "return await window.shellApi.shellCommands.callCommand('write_file', { path: args.path, contents: window.bench });",
          read_args, long_wait);
      return got && got.value().is_null();
    });
    if (save_bridge.ms < 0) return fail("the save through the bridge failed");
    row("save", mb, save_bridge, save_command);
    if (auto r = h.call("window.bench = undefined; return null;"); !r) return fail(r.error().description);
  }
  return 0;
}
