/*
 * Tests the embedded asset source against a small table of Brotli streams built in the fixture,
 * some whole and some damaged on purpose. `get` must decode only exact keys holding whole streams,
 * `walk` must hand out the stored bytes themselves in table order, and `script_hashes` must put
 * the global hashes before the page's own. The table's spans point into the fixture's own vectors,
 * so each test reads them in place.
 */
#include "assets/embedded_asset_set.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace orvane::assets {
namespace {

// Quality 9 and a 22-bit window; the buffer starts at the encoder's worst-case size and is cut to
// the bytes actually written.
std::vector<std::uint8_t> compress(std::string_view plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Fixture : ::testing::Test {
  std::string big = std::string(100000, 'x') + "end";
  std::vector<std::uint8_t> index = compress("<!doctype html>\r\n<title>t</title>");
  std::vector<std::uint8_t> large = compress(big);
  // Drops the last three bytes, so the decoder runs out of input before the stream ends.
  std::vector<std::uint8_t> truncated{large.begin(), large.end() - 3};
  // The index stream plus one zero byte after its end; the decoder finishes the stream with input
  // left over, which `brotli_decode` rejects.
  std::vector<std::uint8_t> trailing = [this] {
    auto v = index;
    v.push_back(0);
    return v;
  }();
  std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
  // Keys are listed in byte order, as `find_asset` needs for its binary search. Members are built
  // in declaration order, so every vector exists before these spans are taken.
  AssetEntry entries[5] = {
      {"/big.txt", large}, {"/broken.js", garbage}, {"/index.html", index}, {"/long.txt", trailing},
      {"/short.txt", truncated}};
  CspHash hashes[2] = {{CspHashKind::Script, "'sha256-a'"}, {CspHashKind::Script, "'sha256-b'"}};
  CspHash own[1] = {{CspHashKind::Script, "'sha256-page'"}};
  PageHashes pages[1] = {{"/index.html", own}};
  EmbeddedAssets source{EmbeddedAssetSet{entries, hashes, pages}};
};

TEST_F(Fixture, GetDecodesWholeStreamsOnly) {
  EXPECT_EQ(text(*source.get("/index.html")), "<!doctype html>\r\n<title>t</title>");
  // 100003 bytes of output from a stream far smaller than a sixth of that, so the reserved room is
  // outgrown.
  EXPECT_EQ(text(*source.get("/big.txt")), big);  // grows past the stored size
  // Damaged streams, a key differing only in case, one without the leading slash, an absent key
  // and the empty key all give nothing.
  for (const char* key : {"/short.txt", "/broken.js", "/long.txt", "/Index.html", "index.html", "/missing", ""}) {
    EXPECT_FALSE(source.get(key).has_value()) << key;
  }
}

TEST_F(Fixture, WalkYieldsStoredBytesInTableOrder) {
  std::vector<std::string> keys;
  source.walk([&](std::string_view key, std::span<const std::uint8_t> stored) {
    keys.emplace_back(key);
    if (key == "/index.html") {
      // The same pointer shows that `walk` passes a view of the table, not a copy.
      EXPECT_EQ(stored.data(), index.data());
    }
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"/big.txt", "/broken.js", "/index.html", "/long.txt", "/short.txt"}));
}

TEST_F(Fixture, ScriptHashesAreGlobalThenThePagesOwn) {
  auto texts = [](const std::vector<CspHash>& v) {
    std::vector<std::string_view> out;
    for (auto& h : v) out.push_back(h.text);
    return out;
  };
  EXPECT_EQ(texts(source.script_hashes("/index.html")),
            (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-page'"}));
  // A page with no entry of its own gets only the global hashes.
  EXPECT_EQ(texts(source.script_hashes("/other.html")), (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
}

// An empty stream leaves the decoder asking for more input.
TEST(BrotliDecode, EmptyInputIsMalformed) { EXPECT_FALSE(brotli_decode({}).has_value()); }

}  // namespace
}  // namespace orvane::assets
