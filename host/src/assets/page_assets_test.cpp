// The set built from src/: what holds whatever the page folder contains.
#include "assets/asset_server.h"
#include "assets/page_assets.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace orvane::assets::testing {
// The set whose scripts the hash test pairs with `ORVANE_FIXTURE_PAGE`.
EmbeddedAssetSet fixture_page_assets() noexcept;
}

namespace orvane::assets {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte, CR LF included, so files compare exactly with the decoded assets.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder by asset key.
std::map<std::string, std::string> files_of(const fs::path& root) {
  // `std::string` ordering compares characters as unsigned bytes, so iterating the map gives keys
  // in the same order as the embedded table.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The key is "/" plus the path relative to the root with forward slashes: "assets/kjv.json"
    // under the root gives "/assets/kjv.json". Only regular files count; folders give no key.
    if (e.is_regular_file()) files[std::string("/").append(e.path().lexically_relative(root).generic_string())] = slurp(e.path());
  }
  return files;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> hash_texts(const assets::AssetSource& source) {
  std::vector<std::string> out;
  // The page's own hashes follow the global ones, so this returns the globals first; each entry
  // must be a script hash.
  for (const assets::CspHash& h : source.script_hashes("/index.html")) {
    EXPECT_EQ(h.kind, assets::CspHashKind::Script);
    out.emplace_back(h.text);
  }
  return out;
}

// 'sha256-...' computed apart from the generator.
std::string expected_hash(std::string script) {
  std::string normal;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // A CR directly followed by LF is dropped and any other CR becomes LF: "a\r\nb\rc" hashes as
    // "a\nb\nc".
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    normal += script[i] == '\r' ? '\n' : script[i];
  }
  // `length` goes in as the room in `digest` and comes back as the digest size, 32 for SHA-256.
  gsize length = 32;
  guint8 digest[32];
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(normal.data()), static_cast<gssize>(normal.size()));
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

// Every file of the page folder must decode to its exact bytes, and `walk` must list exactly those
// keys in the same order.
TEST(PageAssets, HoldEveryFileOfThePageFolderByteForByte) {
  assets::EmbeddedAssets source(assets::page_assets());
  const auto files = files_of(ORVANE_PAGE_DIR);
  std::vector<std::string> keys;
  source.walk([&](std::string_view key, std::span<const std::uint8_t>) { keys.emplace_back(key); });
  std::vector<std::string> file_keys;
  for (const auto& [key, bytes] : files) {
    file_keys.push_back(key);
    auto got = source.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_TRUE(text(*got) == bytes) << key;
  }
  EXPECT_EQ(keys, file_keys);  // the same files, in byte order of the keys
}

TEST(PageAssets, HashEveryScriptInKeyOrder) {
  for (auto [folder, set] : {std::pair{ORVANE_PAGE_DIR, assets::page_assets()},
                             std::pair{ORVANE_FIXTURE_PAGE, assets::testing::fixture_page_assets()}}) {
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : files_of(folder)) {
      // Only keys ending in ".js" are hashed, in key order, which is the order the set keeps its
      // global script hashes in.
      if (key.ends_with(".js")) expected.push_back(expected_hash(bytes));
    }
    assets::EmbeddedAssets source(set);
    EXPECT_EQ(hash_texts(source), expected) << folder;
    // 32 digest bytes make 44 Base64 characters; with the 8 of "'sha256-" and the closing quote
    // that is 53.
    for (const std::string& h : expected) EXPECT_EQ(h.size(), 53u);
  }
  // Known answer for a script with CR LF and a lone CR (normalised to LF).
  assets::EmbeddedAssets fixture(assets::testing::fixture_page_assets());
  EXPECT_EQ(hash_texts(fixture), (std::vector<std::string>{"'sha256-ILfTWwj6HrITbkY20FAU2RMQXilp/REEHvnoFn1CcS8='",
                                                           "'sha256-jmCbtxwguFjHfw6fkLsTGduEd7E/n5ZfGh4YUkv1CIE='"}));
}

// Four spellings of one address, with a trailing slash, an escaped slash, an escaped letter and a
// query, are each expected to give the whole Bible text while all four are served at once from one
// source.
TEST(PageAssets, ServeTheBibleTextWholeToConcurrentRequests) {
  assets::EmbeddedAssets source(assets::page_assets());
  const std::string bible = slurp(fs::path(ORVANE_PAGE_DIR) / "assets/kjv.json");
  // Makes sure the body is large, several megabytes, rather than a small file.
  ASSERT_GT(bible.size(), 4'000'000u);
  const std::string addresses[] = {"app://localhost/assets/kjv.json", "app://localhost/assets/kjv.json/",
                                   "app://localhost/assets%2Fkjv.json", "app://localhost/%61ssets/kjv.json?v=2"};
  AssetResponse responses[std::size(addresses)];
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
      // `i` is copied into each thread, and each thread writes only its own slot of `responses`.
      threads.emplace_back([&, i] { responses[i] = serve_asset(addresses[i], source); });
    }
  }
  for (std::size_t i = 0; i < std::size(addresses); ++i) {
    EXPECT_EQ(responses[i].status, 200) << addresses[i];
    EXPECT_EQ(responses[i].header("Content-Type"), "application/json") << addresses[i];
    EXPECT_EQ(responses[i].body.size(), bible.size()) << addresses[i];
    // `EXPECT_TRUE` on the comparison keeps a mismatch from printing both multi-megabyte texts.
    EXPECT_TRUE(text(responses[i].body) == bible) << addresses[i];
  }
}

}  // namespace
}  // namespace orvane::assets
