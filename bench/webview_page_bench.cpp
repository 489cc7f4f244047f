// The page's own work measured in the desktop program's web view (WebKitGTK,
// JavaScriptCore): the reference refresh of bench/refresh-workload.js over 10
// to 5,000 paragraphs, and how long a fresh page takes until its start routine
// has run and until the Bible text is loaded and marked. Prints one JSON
// record per line; asserts nothing. bench/references.bench.mjs runs it beside
// Chromium:
//   tools/with-xvfb.sh build/host-release/orvane_page_bench
// With "open": Open of the documents named, from a folder that
// bench/open.bench.mjs writes, beside the floor and a bare parse of
// bench/open-workload.js, and a keystroke after each; that script runs it:
//   tools/with-xvfb.sh build/host-release/orvane_page_bench open DIR NAME...
#include "webview/webview_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

std::string read_source(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

namespace open_bench {

const char* const kFrames =
    "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";

// Ctrl+O and the picker as a person opens a file: from the picker gone to the
// status bar naming the file and a frame painted after it, in ms.
orvane::Result<double> real_open(testing::WebviewHarness& h, const std::string& path, const std::string& name,
                                 testing::Duration wait) {
  h.press_key(GDK_KEY_o, GDK_CONTROL_MASK);
  testing::Dialog picker = h.wait_for_dialog(testing::DialogKind::Open);
  if (!picker) return orvane::Error{"no open picker"};
  h.answer(picker, testing::ChooseFile{path});
  if (!h.pump_until([&] { return h.dialogs(testing::DialogKind::Open).empty(); }, wait)) {
    return orvane::Error{"the picker stayed"};
  }
  const Clock::time_point start = Clock::now();
  if (!h.wait_for("document.getElementById('status-file').textContent === " + testing::Json(name).dump(), wait)) {
    return orvane::Error{"the status bar never named " + name};
  }
  if (auto r = h.call(kFrames, {}, wait); !r) return r.error();
  return ms_since(start);
}

// One key typed at the start of the document: from the key to the second
// frame after its input event, in ms.
orvane::Result<double> keystroke(testing::WebviewHarness& h, testing::Duration wait) {
  auto ready = h.call(R"(
    const el = document.getElementById('editor');
    el.focus();
    const range = document.createRange();
    range.setStart(el, 0);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    window.__typed = null;
    const at = {};
    const mark = (name) => (at[name] ??= performance.now());
    el.addEventListener('keydown', () => mark('keydown'), { once: true });
    el.addEventListener('beforeinput', () => mark('beforeinput'), { once: true });
    el.addEventListener('input', () => {
      mark('input');
      requestAnimationFrame(() => {
        mark('frame');
        requestAnimationFrame(() => {
          mark('painted');
          const steps = {};
          for (const [name, t] of Object.entries(at)) steps[name] = Math.round(t - at.keydown);
          window.__typed = steps;
        });
      });
    }, { once: true });
  )" + std::string(kFrames), {}, wait);
  if (!ready) return ready.error();
  const Clock::time_point start = Clock::now();
  h.press_key(GDK_KEY_x);
  if (!h.wait_for("window.__typed", wait)) return orvane::Error{"the key never arrived"};
  const double total = ms_since(start);
  auto steps = h.call("return window.__typed;", {}, wait);
  if (!steps) return steps.error();
  std::fprintf(stderr, "  key steps after keydown: %s\n", steps.value().dump().c_str());
  return total;
}

// The median of each figure of runs (records of the same members, numbers
// or records of numbers).
testing::Json median_of(const std::vector<testing::Json>& runs) {
  testing::Json out = runs.front();
  for (auto& [member, value] : out.items()) {
    if (value.is_object()) {
      std::vector<testing::Json> inner;
      for (const testing::Json& run : runs) inner.push_back(run[member]);
      value = median_of(inner);
    } else if (value.is_number()) {
      std::vector<double> figures;
      for (const testing::Json& run : runs) figures.push_back(run[member].get<double>());
      std::sort(figures.begin(), figures.end());
      value = figures[figures.size() / 2];
    }
  }
  return out;
}

// Each document of dir named in names (written by bench/open.bench.mjs): the
// floor in a fresh page, one bare parse of markup in another, the steps of
// Open in a third, and Open itself through the picker in a fourth. A
// document under 5 MB goes through all of it three times, and each figure is
// the median: one run of a step can take twice another on a shared machine.
int run(testing::WebviewHarness& h, const std::string& workload, const std::string& dir,
        const std::vector<std::string>& names) {
  const testing::Duration wait{1'800'000};
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail("cannot read " + path);
    const std::size_t bytes = static_cast<std::size_t>(in.tellg());
    const bool html = name.ends_with(".html");
    std::vector<const char*> modes = {"floor"};
    if (html) modes.push_back("parse");
    modes.push_back("phases");
    std::vector<testing::Json> runs;
    for (int repeat = bytes < 5'000'000 ? 3 : 1; repeat > 0; --repeat) {
      testing::Json record = {{"document", name}, {"bytes", bytes}};
      for (const char* mode : modes) {
        if (auto r = h.restart_page(); !r) return fail(r.error().description);
        if (auto r = h.wait_bible(wait); !r) return fail(r.error().description);
        auto figures = h.call("return (" + workload + ")(args);", {{"path", path}, {"html", html}, {"mode", mode}}, wait);
        if (!figures) return fail(figures.error().description);
        record[mode] = figures.value();
        if (std::string(mode) == "floor") {
          auto key = keystroke(h, wait);
          if (!key) return fail(key.error().description);
          record["floor key"] = key.value();
        }
      }
      if (auto r = h.restart_page(); !r) return fail(r.error().description);
      if (auto r = h.wait_bible(wait); !r) return fail(r.error().description);
      auto open = real_open(h, path, name, wait);
      if (!open) return fail(open.error().description);
      record["open"] = open.value();
      auto key = keystroke(h, wait);
      if (!key) return fail(key.error().description);
      record["open key"] = key.value();
      runs.push_back(std::move(record));
    }
    testing::Json record = median_of(runs);
    record["runs"] = runs.size();
    std::printf("%s\n", record.dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace open_bench

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "open") == 0) {
    const std::string workload = read_source(ORVANE_OPEN_WORKLOAD);
    if (workload.empty()) return fail("cannot read " + std::string(ORVANE_OPEN_WORKLOAD));
    orvane::Result<testing::WebviewHarness*> shared = testing::WebviewHarness::shared();
    if (!shared) return fail(shared.error().description);
    if (argc < 3) return fail("open: name the folder of the documents, then the documents");
    return open_bench::run(*shared.value(), workload, argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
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
