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
// With "typing": keys typed into the first line of each text named, opened
// through the picker and, as the anchor, laid out a block a line (with its
// references marked and without), and Open beside that workload's floor, from
// the same run; bench/typing.bench.mjs runs it:
//   tools/with-xvfb.sh build/host-release/orvane_page_bench typing DIR NAME...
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

namespace typing_bench {

constexpr int kKeys = 12;

// A click at the start of the document's first line, then kKeys keys: each
// from its press to the second frame after its input (the first that shows
// it has been painted by then), in ms.
orvane::Result<std::vector<double>> type_first_line(testing::WebviewHarness& h, testing::Duration wait) {
  auto at = h.call(R"(
    const el = document.getElementById('editor');
    const first = document.createTreeWalker(el, NodeFilter.SHOW_TEXT).nextNode();
    if (first === null) throw new Error('no text to type into');
    window.__first = first;
    const range = document.createRange();
    range.setStart(first, 0);
    range.setEnd(first, 1);
    const r = range.getBoundingClientRect();
    return { x: r.left + 1, y: r.top + r.height / 2 };)", {}, wait);
  if (!at) return at.error();
  h.click(at.value()["x"].get<double>(), at.value()["y"].get<double>());
  if (!h.wait_for("getSelection().anchorNode === window.__first && getSelection().anchorOffset === 0", wait)) {
    return orvane::Error{"the click left the caret elsewhere"};
  }
  std::vector<double> keys;
  for (int i = 0; i < kKeys; ++i) {
    auto armed = h.call(R"(
      const el = document.getElementById('editor');
      window.__painted = new Promise((resolve) => el.addEventListener('input', () =>
        requestAnimationFrame(() => requestAnimationFrame(resolve)), { once: true }));)", {}, wait);
    if (!armed) return armed.error();
    testing::PendingScript painted = h.start("await window.__painted;");
    const Clock::time_point start = Clock::now();
    h.press_key(GDK_KEY_a + i);
    if (auto r = h.finish(painted, wait); !r) return r.error();
    keys.push_back(ms_since(start));
  }
  return keys;
}

testing::Json key_figures(std::vector<double> keys) {
  std::sort(keys.begin(), keys.end());
  return {{"median", keys[keys.size() / 2]}, {"max", keys.back()}};
}

// Each text of dir named in names (written by bench/typing.bench.mjs),
// three times, each step in a fresh page: the text laid out a block a line,
// side by side (the flat floor of bench/open-workload.js), then keys in it;
// the same with the document's references marked, as the page marks any
// document a while after an edit, then keys; Open's floor; Open through the
// picker, then the same keys. Each figure is the median of the three.
int run(testing::WebviewHarness& h, const std::string& workload, const std::string& dir,
        const std::vector<std::string>& names) {
  const testing::Duration wait{1'800'000};
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail("cannot read " + path);
    std::vector<testing::Json> runs;
    for (int repeat = 0; repeat < 3; ++repeat) {
      testing::Json record = {{"document", name}, {"bytes", static_cast<std::size_t>(in.tellg())}};
      struct Floor {
        const char* keys;  // null: no keys typed
        bool flat;
        bool marked;
      };
      for (const Floor& floor : {Floor{"lines keys", true, false}, Floor{"marked lines keys", true, true},
                                 Floor{nullptr, false, false}}) {
        if (auto r = h.restart_page(); !r) return fail(r.error().description);
        if (auto r = h.wait_bible(wait); !r) return fail(r.error().description);
        const std::string mark =
            floor.marked ? "(await import('./references.js')).refreshReferences(document.getElementById('editor'));" +
                               std::string(open_bench::kFrames)
                         : "";
        auto figures = h.call("const figures = await (" + workload + ")(args);" + mark + " return figures;",
                              {{"path", path}, {"html", false}, {"mode", "floor"}, {"flat", floor.flat}}, wait);
        if (!figures) return fail(figures.error().description);
        if (floor.keys == nullptr) {
          record["floor"] = figures.value()["total"];
          continue;
        }
        auto keys = type_first_line(h, wait);
        if (!keys) return fail(keys.error().description);
        record[floor.keys] = key_figures(keys.value());
      }

      if (auto r = h.restart_page(); !r) return fail(r.error().description);
      if (auto r = h.wait_bible(wait); !r) return fail(r.error().description);
      auto open = open_bench::real_open(h, path, name, wait);
      if (!open) return fail(open.error().description);
      record["open"] = open.value();
      auto open_keys = type_first_line(h, wait);
      if (!open_keys) return fail(open_keys.error().description);
      record["open keys"] = key_figures(open_keys.value());
      runs.push_back(std::move(record));
    }
    testing::Json record = open_bench::median_of(runs);
    record["runs"] = runs.size();
    record["keys"] = kKeys;
    std::printf("%s\n", record.dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace typing_bench

int main(int argc, char** argv) {
  const bool open = argc > 1 && std::strcmp(argv[1], "open") == 0;
  if (open || (argc > 1 && std::strcmp(argv[1], "typing") == 0)) {
    const std::string workload = read_source(ORVANE_OPEN_WORKLOAD);
    if (workload.empty()) return fail("cannot read " + std::string(ORVANE_OPEN_WORKLOAD));
    orvane::Result<testing::WebviewHarness*> shared = testing::WebviewHarness::shared();
    if (!shared) return fail(shared.error().description);
    if (argc < 3) return fail(std::string(argv[1]) + ": name the folder of the documents, then the documents");
    const std::vector<std::string> names(argv + 3, argv + argc);
    return open ? open_bench::run(*shared.value(), workload, argv[2], names)
                : typing_bench::run(*shared.value(), workload, argv[2], names);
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
