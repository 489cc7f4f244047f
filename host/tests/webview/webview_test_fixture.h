// The GoogleTest side of the web-view harness: every test starts on a fresh
// page of the process's one shell, with no dialog left open.
#pragma once

#include "webview/webview_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

// A Result<> or Result<T> that must hold; its error text otherwise.
#define ASSERT_OK(expr)                                         \
  do {                                                          \
    auto&& result_ = (expr);                                    \
    ASSERT_TRUE(result_.ok()) << result_.error().description;   \
  } while (0)

namespace orvane::shell::testing {

// How many pixels differ between two pictures inside a rectangle
// ({x, y, w, h}, clipped to the pictures).
inline int differing_pixels(const Snapshot& a, const Snapshot& b, const Json& rect) {
  int count = 0;
  const int x0 = std::max(0, rect["x"].get<int>()), y0 = std::max(0, rect["y"].get<int>());
  const int x1 = std::min(a.width, x0 + rect["w"].get<int>()), y1 = std::min(a.height, y0 + rect["h"].get<int>());
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) count += a.at(x, y) != b.at(x, y);
  }
  return count;
}

class WebviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<WebviewHarness*> shared = WebviewHarness::shared();
    ASSERT_TRUE(shared.ok()) << shared.error().description;
    h = shared.value();
    ASSERT_OK(h->close_all_dialogs());
    ASSERT_OK(h->restart_page());
  }

  // What the body returns (see WebviewHarness::call); a script that throws
  // fails the test and gives null.
  Json run(std::string_view body, const Json& args = Json::object()) {
    Result<Json> out = h->call(body, args);
    if (!out) {
      ADD_FAILURE() << "the script failed: " << out.error().description << "\n" << body;
      return Json(nullptr);
    }
    return std::move(out).value();
  }

  // Waits until `ready` (an expression) holds and the reference marks read
  // `marks` (their texts, joined by '|') as the page marks them a while after
  // the last change: marks that stand at once can belong to a change before
  // it. A page timer set once `ready` holds, longer than that while, runs
  // after the marking.
  bool wait_for_marks(const std::string& ready, const std::string& marks) {
    return h->wait_for("(async () => {\n"
                       "  if (!(" + ready + ")) return false;\n"
                       "  await new Promise((r) => setTimeout(r, 500));\n"
                       "  return (" + ready + ") && [...(CSS.highlights.get('bible-ref') ?? [])].map(String).join('|') === " +
                       Json(marks).dump() + ";\n"
                       "})()");
  }

  // The text of a value that must be a string ("<not a text: ...>" otherwise).
  static std::string text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : "<not a text: " + value.dump() + ">";
  }

  WebviewHarness* h = nullptr;
};

}  // namespace orvane::shell::testing
