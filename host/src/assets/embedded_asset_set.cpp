#include "assets/embedded_asset_set.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace orvane::assets {

const AssetEntry* find_asset(const EmbeddedAssetSet& set, std::string_view key) {
  // string_view compares as unsigned bytes, the order the table is sorted in.
  auto it = std::lower_bound(set.assets.begin(), set.assets.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != set.assets.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // The decoder hands its output over piece by piece, so nothing is
  // zero-filled ahead of being written. Text shrinks four to five times, so
  // room for six keeps the Bible text from being copied while it grows; the
  // room never used is never touched.
  std::vector<std::uint8_t> out;
  out.reserve(stored.size() * 6);
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  for (;;) {
    std::size_t avail_out = 0;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
    std::size_t size = 0;
    const std::uint8_t* piece = BrotliDecoderTakeOutput(state.get(), &size);
    out.insert(out.end(), piece, piece + size);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the stream's end
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ended early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* entry = find_asset(set_, key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->stored);
}

void EmbeddedAssets::walk(const StoredVisitor& visit) const {
  for (const AssetEntry& e : set_.assets) visit(e.key, e.stored);
}

std::vector<CspHash> EmbeddedAssets::script_hashes(std::string_view page) const {
  std::vector<CspHash> out(set_.script_hashes.begin(), set_.script_hashes.end());
  auto it = std::lower_bound(set_.page_hashes.begin(), set_.page_hashes.end(), page,
                             [](const PageHashes& p, std::string_view k) { return p.page < k; });
  if (it != set_.page_hashes.end() && it->page == page) out.insert(out.end(), it->hashes.begin(), it->hashes.end());
  return out;
}

}  // namespace orvane::assets
