// The page's files as constant data of the program, and the interface through
// which the shell reaches them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::assets {

enum class CspHashKind { Script, Style };

// A hash source as a content security policy writes it: 'sha256-...'.
struct CspHash {
  CspHashKind kind;
  std::string_view text;
};

struct AssetEntry {
  std::string_view key;                // "/" + path inside the page folder
  std::span<const std::uint8_t> stored;  // one raw Brotli stream
};

struct PageHashes {
  std::string_view page;  // asset key of an HTML page
  std::span<const CspHash> hashes;
};

// Three views of constant data; copying the record copies no asset bytes.
struct EmbeddedAssetSet {
  std::span<const AssetEntry> assets;       // sorted by key, byte by byte
  std::span<const CspHash> script_hashes;   // in the order of the scripts' keys
  std::span<const PageHashes> page_hashes;  // sorted by page key
};

using StoredVisitor = std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>;

// What the shell asks of any asset source.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void setup() = 0;
  // The plain bytes of an asset, or nothing when the key is absent or its
  // stored bytes do not decode.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual void walk(const StoredVisitor& visit) const = 0;
  // The global script hashes, then those listed for this page.
  virtual std::vector<CspHash> script_hashes(std::string_view page) const = 0;
};

// The asset source over an embedded set; it owns the record, not the data.
class EmbeddedAssets final : public AssetSource {
 public:
  explicit EmbeddedAssets(EmbeddedAssetSet set) : set_(set) {}
  const EmbeddedAssetSet& set() const { return set_; }

  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void walk(const StoredVisitor& visit) const override;
  std::vector<CspHash> script_hashes(std::string_view page) const override;

 private:
  EmbeddedAssetSet set_;
};

// The stored entry for a key (exact bytes), or nothing.
const AssetEntry* find_asset(const EmbeddedAssetSet& set, std::string_view key);

// Decodes one whole raw Brotli stream; a truncated or malformed stream, or
// bytes after its end, give nothing.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

}  // namespace orvane::assets
