// The page's own work measured in the desktop program's web view (WebKitGTK,
// JavaScriptCore): the reference refresh of bench/refresh-workload.js over 10
// to 5,000 paragraphs, and how long a fresh page takes until its start routine
// has run and until the Bible text is loaded and marked. Prints one JSON
// record per line; asserts nothing. bench/references.bench.mjs runs it beside
// Chromium:
//   tools/with-xvfb.sh build/host-release/orvane_page_bench
#include "shell/testing/webview_harness.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace testing = orvane::shell::testing;
using Clock = std::chrono::steady_clock;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "orvane_page_bench: %s\n", what.c_str());
  return 1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::ifstream in(ORVANE_REFRESH_WORKLOAD);
  const std::string workload(std::istreambuf_iterator<char>(in), {});
  if (workload.empty()) return fail("cannot read " + std::string(ORVANE_REFRESH_WORKLOAD));
  orvane::Result<testing::WebviewHarness*> shared = testing::WebviewHarness::shared();
  if (!shared) return fail(shared.error().description);
  testing::WebviewHarness& h = *shared.value();
  const testing::Duration long_wait{120'000};

  // A fresh page each time: the web process ends and the shell loads the page
  // again, as after a crash, so every figure starts from a cold page.
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point start = Clock::now();
    if (auto r = h.restart_page(); !r) return fail(r.error().description);
    const double started = ms_since(start);
    if (auto r = h.wait_bible(long_wait); !r) return fail(r.error().description);
    std::printf("{\"fresh page\":%d,\"started\":%.1f,\"bible loaded\":%.1f}\n", run, started, ms_since(start));
  }
  for (int paragraphs : {10, 100, 1000, 5000}) {
    if (auto r = h.restart_page(); !r) return fail(r.error().description);
    orvane::Result<testing::Json> figures =
        h.call("return (" + workload + ")(args.paragraphs);", {{"paragraphs", paragraphs}}, long_wait);
    if (!figures) return fail(figures.error().description);
    std::printf("%s\n", figures.value().dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}
