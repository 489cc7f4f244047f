/*
 * Tests the asset server against a fixture page. Tables check the path and key helpers, and
 * serve_asset is checked over the fixture's embedded asset set, including exact header lists.
 * Damaged copies of that set cover entries that cannot be read, and further tables cover content
 * typing and the policy text. Expected bodies are read from the fixture files on disk, and the
 * expected policy from the first line of the policy file, so served bytes are compared with those
 * files.
 */
#include "assets/asset_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orvane::assets::testing {
// Gives the fixture page's embedded asset set, which every serving test here uses as its source.
EmbeddedAssetSet fixture_page_assets() noexcept;
}

namespace orvane::assets {
namespace {

// The one line the development server sends too.
const std::string kPolicy = [] {
  // Only the first line is read. content_security_policy trims trailing line breaks, so the two
  // match when the file holds the policy on one line. A file that cannot be opened gives an empty
  // expectation.
  std::ifstream in(ORVANE_POLICY_FILE);
  std::string line;
  std::getline(in, line);
  return line;
}();

using assets::AssetEntry;
using assets::EmbeddedAssets;

std::string fixture_file(const std::string& relative) {
  // Binary mode keeps stored bytes such as "\r\n" as they are. A missing file fails the
  // expectation and yields an empty string.
  std::ifstream in(std::string(ORVANE_FIXTURE_PAGE) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string body(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// The bytes of s are viewed without copying, so s must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The cases cover the bare origin, query and fragment cuts in either order, one trailing slash,
// escapes (including '/'), invalid escapes kept, invalid UTF-8 repaired, a doubled leading slash,
// and a foreign origin.
TEST(RequestedPath, CutsDecodesAndTrims) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"app://localhost", "index.html"},
      {"app://localhost/", "index.html"},
      {"app://localhost/index.html?x=1#top", "index.html"},
      {"app://localhost/a.js#b?c", "a.js"},
      {"app://localhost/assets/kjv.json/", "assets/kjv.json"},
      {"app://localhost/docs//", "docs/"},  // one "/" only
      {"app://localhost/assets%2Fkjv.json", "assets/kjv.json"},
      {"app://localhost/%61ssets/kjv.json", "assets/kjv.json"},
      {"app://localhost/%zz%4", "%zz%4"},  // not escapes: kept
      {"app://localhost/%E9t%C3%A9", "\xEF\xBF\xBDt\xC3\xA9"},
      {"app://localhost//main.js", "/main.js"},
      {"https://example.com/main.js", "index.html"},  // not the page origin
  };
  for (const auto& [address, path] : cases) EXPECT_EQ(requested_path(address), path) << address;
}

// Separators of both kinds are folded into '/', while ".." passes through as an ordinary segment.
TEST(AssetKey, DropsEmptyAndDotSegmentsKeepsDotDot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"main.js", "/main.js"},       {"/main.js", "/main.js"},           {"./main.js", "/main.js"},
      {"assets\\kjv.json", "/assets/kjv.json"}, {"a//b/./c/", "/a/b/c"}, {"a/../b", "/a/../b"},
      {"", "/"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
}

struct Served {
  std::string_view address;
  std::string file;  // fixture file whose bytes are the body
  std::string_view type;
};

// Every address must get status 200, the named fixture file's bytes, and exactly three headers in
// this order. Wrong letter case, missing files, "..", bad escapes and "styles" with no file all
// fall back to index.html. "plain.bin" is neither sniffed nor a known extension, so it gets
// text/html.
TEST(ServeAsset, AnswersFromTheFallbackChainWithTypeAndHeaders) {
  EmbeddedAssets source(assets::testing::fixture_page_assets());
  const Served cases[] = {
      {"app://localhost", "index.html", "text/html"},
      {"app://localhost/", "index.html", "text/html"},
      {"app://localhost/index.html?x=1#top", "index.html", "text/html"},
      {"app://localhost/main.js", "main.js", "text/javascript"},
      {"app://localhost//main.js", "main.js", "text/javascript"},
      {"app://localhost/./main.js", "main.js", "text/javascript"},
      {"app://localhost/%6Dain.js", "main.js", "text/javascript"},
      {"app://localhost/Main.js", "index.html", "text/html"},  // keys keep letter case
      {"app://localhost/missing.js", "index.html", "text/html"},
      {"app://localhost/img/../main.js", "index.html", "text/html"},  // ".." is no way out
      {"app://localhost/%zz", "index.html", "text/html"},
      {"app://localhost/styles", "index.html", "text/html"},
      {"app://localhost/styles.css", "styles.css", "text/css"},
      {"app://localhost/guide", "guide.html", "text/html"},
      {"app://localhost/docs", "docs.html", "text/html"},  // before docs/index.html
      {"app://localhost/docs/", "docs.html", "text/html"},
      {"app://localhost/docs/index", "docs/index.html", "text/html"},
      {"app://localhost/help/", "help/index.html", "text/html"},
      {"app://localhost/data.json/", "data.json", "application/json"},
      {"app://localhost/img%2Flogo.png", "img/logo.png", "image/png"},
      {"app://localhost/img\\logo.png", "img/logo.png", "image/png"},
      {"app://localhost/img/icon.svg", "img/icon.svg", "image/svg+xml"},  // its XML start is not sniffed
      {"app://localhost/feed.xml", "feed.xml", "text/xml"},
      {"app://localhost/fonts/face.woff2", "fonts/face.woff2", "font/woff2"},
      {"app://localhost/note.txt", "note.txt", "text/plain"},  // a BOM sniffs as text/plain: the extension decides
      {"app://localhost/plain.bin", "plain.bin", "text/html"},
  };
  for (const Served& c : cases) {
    AssetResponse r = serve_asset(c.address, source);
    EXPECT_EQ(r.status, 200) << c.address;
    EXPECT_EQ(body(r), fixture_file(c.file)) << c.address;
    // The whole vector is compared, so the count and order of the headers are checked as well as
    // their values.
    EXPECT_EQ(r.headers, (decltype(r.headers){{"Access-Control-Allow-Origin", "app://localhost"},
                                              {"Content-Type", std::string(c.type)},
                                              {"Content-Security-Policy", kPolicy}}))
        << c.address;
    // The same type must also come back through the header lookup by exact name.
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.address;
  }
}

TEST(ServeAsset, RepairsHtmlThatIsNotUtf8) {
  EmbeddedAssets source(assets::testing::fixture_page_assets());
  AssetResponse r = serve_asset("app://localhost/latin1.html", source);
  // Each byte of the fixture that is not UTF-8 becomes the three-byte replacement character EF BF
  // BD, and the rest of the line, CR LF included, is kept.
  EXPECT_EQ(body(r), "<p>caf\xEF\xBF\xBD cr\xEF\xBF\xBDme</p>\r\n");
  EXPECT_EQ(r.header("Content-Type"), "text/html");
}

// The fixture's table, with some entries' stored bytes spoilt.
struct Damaged {
  // A copy of the fixture's entries, so that single entries can be spoilt without touching the
  // shared fixture.
  std::vector<AssetEntry> entries;
  Damaged() {
    auto set = assets::testing::fixture_page_assets();
    entries.assign(set.assets.begin(), set.assets.end());
  }
  // Throws when no entry has that key, so a mistyped key fails loudly.
  AssetEntry& at(std::string_view key) {
    for (AssetEntry& e : entries) {
      if (e.key == key) return e;
    }
    throw std::out_of_range(std::string(key));
  }
  // Halving the stored bytes leaves a truncated stream that does not decode.
  void cut(std::string_view key) { at(key).stored = at(key).stored.first(at(key).stored.size() / 2); }
  // The entries become a new asset set, with its two other fields value-initialised.
  EmbeddedAssets source() const { return EmbeddedAssets({entries, {}, {}}); }
};

// Both a truncated stream and undecodable bytes count as absent, so the chain moves on. "main.js"
// falls to the index. "guide" misses guide.html and then guide/index.html before reaching
// index.html.
TEST(ServeAsset, UndecodableStreamCountsAsAbsent) {
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  Damaged damaged;
  damaged.cut("/main.js");
  damaged.at("/guide.html").stored = garbage;
  EmbeddedAssets source = damaged.source();
  for (std::string_view address : {"app://localhost/main.js", "app://localhost/guide"}) {
    AssetResponse r = serve_asset(address, source);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body(r), fixture_file("index.html")) << address;
    EXPECT_EQ(r.header("Content-Type"), "text/html") << address;
  }
}

// With index.html spoilt, the last fallback misses too. Each request then ends in a 500 whose body
// names requested_path's result with repairs applied, such as "nothing" for "nothing/?q".
TEST(ServeAsset, WithoutIndexAMissIsA500NamingTheRequestedPath) {
  Damaged damaged;
  damaged.cut("/index.html");
  EmbeddedAssets source = damaged.source();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"app://localhost/", "asset not found: index.html"},
      {"app://localhost/nothing/?q", "asset not found: nothing"},
      {"app://localhost/%E9t%C3%A9.js", "asset not found: \xEF\xBF\xBDt\xC3\xA9.js"},
  };
  for (const auto& [address, text] : cases) {
    AssetResponse r = serve_asset(address, source);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body(r), text);
    EXPECT_EQ(r.headers, (decltype(r.headers){{"Content-Type", "text/plain"},
                                              {"Access-Control-Allow-Origin", "app://localhost"},
                                              {"Content-Security-Policy", kPolicy}}));
  }
  // Other assets are still served when only the index is damaged.
  EXPECT_EQ(body(serve_asset("app://localhost/main.js", source)), fixture_file("main.js"));
}

// Sniffing wins over the extension except for ".svg". The cases cover leading white space, tags in
// any letter case, the space or '>' required after a tag, a BOM blocking the HTML check, masked
// RIFF size bytes, an mp4 brand found at offset 8, and the extension and text/html fallbacks.
TEST(ContentType, SignaturesBeforeExtensionsExceptForSvg) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view path, bytes, type;
  };
  const Case cases[] = {
      {"a.js", " \t\r\n<!DOCTYPE html>", "text/html"},
      {"a.js", "<!doctype HTML>", "text/html"},
      {"a.js", "<html lang=en>", "text/html"},
      {"a.js", "<!-- c -->", "text/html"},
      {"a.js", "<b>bold", "text/html"},
      {"a.js", "<htmlx>", "text/javascript"},  // no space or ">" after the tag
      {"a.js", "<br/>", "text/javascript"},
      {"a.js", "\xEF\xBB\xBF<html>", "text/javascript"},  // a BOM is not white space
      {"a.css", "GIF89a...", "image/gif"},
      {"a", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"a", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"a", "RIFF\x10\0\0\0WAVEfmt "sv, "audio/wave"},
      {"a", "\0\0\1\0"sv, "image/x-icon"},
      {"a", "OTTO\0\1"sv, "font/otf"},
      {"a", "wOFF", "font/woff"},
      {"a", "PK\x03\x04", "application/zip"},
      {"a", "\x1F\x8B\x08\0"sv, "application/x-gzip"},
      {"a", "%PDF-1.7", "application/pdf"},
      {"a", "\0\0\0\x18" "ftypmp42\0\0\0\0isommp41"sv, "video/mp4"},
      {"a", "ID3\x04", "audio/mpeg"},
      {"a.svg", "<html>", "image/svg+xml"},
      {"a.json", "{\"a\":1}", "application/json"},
      {"a.mjs", "export {}", "text/javascript"},
      {"a.txt", "text", "text/plain"},
      {"a.html", "hello", "text/html"},
      {"a.wasm", "\0asm"sv, "text/html"},
      {"noext", "", "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type(c.path, bytes(c.bytes)), c.type) << c.path << " " << c.bytes;
}

TEST(ContentSecurityPolicy, LetsOnlyThePagesOwnScriptsAndStyleSheetsApplyAndNothingLoadFromElsewhere) {
  // The policy must equal the file's first line, contain each directive, stay on one line, and not
  // allow eval.
  const std::string policy(content_security_policy());
  EXPECT_EQ(policy, kPolicy);
  // Style attributes are the writer's formatting; style elements would style the whole page.
  for (const char* directive : {"default-src 'self'", "script-src 'self'", "style-src-elem 'self';",
                                "style-src-attr 'unsafe-inline'", "img-src 'self' data:", "frame-src 'none'",
                                "object-src 'none'", "form-action 'none'", "base-uri 'none'"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
  // A CR or LF would break the policy across header lines.
  EXPECT_EQ(policy.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

}  // namespace
}  // namespace orvane::assets
